"""How a skip fails in CI (program_under_test.skip_fails, skip_in_ci.h). A whole check, a case of a
check and a unit test, each run where the locale it needs is missing, skip; with CI set they fail,
naming the locale, whatever skips by design the test preset names. Each run again where the C library
has that locale in UTF-8 alone, as musl has every locale, they skip by design (musl-locales): with CI
set that stays a skip where OWNER_DEMO_SKIPS_BY_DESIGN names it, whole, and fails otherwise. (The
names' matching in C++ has a unit test of its own, skip_in_ci_test.cpp.)

Arguments: the program's command (program_under_test.take_program_command), then unit_tests."""

import os
import subprocess
import sys
import tempfile
import unittest
from typing import Dict, List, Optional

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from locales import KOI8_R, ONLY_UTF8_LOCALES, environment
from program_under_test import LIMIT, SKIP, program_arguments, take_program_command

COMMAND = take_program_command()  # the program under test (through an emulator, in a cross build)
UNIT_TESTS = [*COMMAND[:-1], sys.argv.pop(1)]  # through the same emulator
PROGRAM = program_arguments(COMMAND)  # the program as the checks run here take it
HERE = os.path.dirname(os.path.abspath(__file__))
MISSING = KOI8_R

# (what, its command, its status and the words it says when it skips, and whether it takes the C
# library's locales to be UTF-8 alone where CMake says so, as the checks in Python do: the unit tests
# ask the C library itself, and only musl's has them so)
CHECKS = (
    ("a whole check", [sys.executable, os.path.join(HERE, "program_in_locale.py"), *PROGRAM, MISSING],
     SKIP, "skipped: ", True),
    ("the cases of a check", [sys.executable, os.path.join(HERE, "program_on_terminal.py"), *PROGRAM,
                              "-k", "test_output_the_terminal_refuses"], 0, "skipped=", True),
    ("a unit test", [*UNIT_TESTS, "--gtest_filter=Locales/KeyGrammar.FirstKeyLength/CharactersOfKoi8R"], 0,
     "[  SKIPPED ]", False),
)
# (the CI variable, the skips by design the test preset names, and whether the skip where the locale
# is missing fails, and whether the one where it is UTF-8 alone does). The names are matched whole:
# none of the reason's words, nor a name cut short or made longer, lets a skip pass.
CASES = (
    (None, "", False, False),
    ("true", "", True, True),
    ("true", MISSING, True, True),
    ("true", "musl-locales", True, False),
    ("true", "static-program musl-locales", True, False),
    ("true", "musl", True, True),
    ("true", "musl-locales-x", True, True),
)


def run(command: List[str], env: Dict[str, str], ci: Optional[str],
        by_design: str) -> "subprocess.CompletedProcess[str]":
    env = {**environment(()), **env, "OWNER_DEMO_SKIPS_BY_DESIGN": by_design}
    env.pop("CI", None)
    if ci is not None:
        env["CI"] = ci
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          errors="replace", timeout=LIMIT)


class SkipsInCi(unittest.TestCase):
    def test_a_skip_is_a_failure_in_ci_unless_by_design_and_named(self) -> None:
        with tempfile.TemporaryDirectory() as no_locales:
            for what, command, skipped, says, told in CHECKS:
                # (the locale, the environment that makes it so, the words of the failure, and
                # which of a case's columns says whether it fails). musl has a locale of any name,
                # in UTF-8, and ignores LOCPATH: none is missing for it.
                environments = []
                if told or not ONLY_UTF8_LOCALES:
                    environments.append(("missing", {"LOCPATH": no_locales}, MISSING, 0))
                if told or ONLY_UTF8_LOCALES:
                    environments.append(("UTF-8 alone", {"OWNER_DEMO_ONLY_UTF8_LOCALES": "1"}, "musl-locales", 1))
                for ci, by_design, *fails in CASES:
                    for locale, env, named, column in environments:
                        failing = fails[column]
                        with self.subTest(what, locale=locale, CI=ci, by_design=by_design):
                            result = run(command, env, ci, by_design)
                            said = result.stdout + result.stderr
                            if failing:
                                self.assertNotIn(result.returncode, (0, SKIP), said)
                                self.assertIn("skipped in CI", said)
                                self.assertIn(named, said)
                            else:
                                self.assertEqual(result.returncode, skipped, said)
                                self.assertIn(says, said)


if __name__ == "__main__":
    unittest.main()
