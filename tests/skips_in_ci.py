"""How a skip fails in CI (program_under_test.skip_fails, skip_in_ci.h). A whole check, a case of a
check and a unit test, each run with the locale it needs hidden (LOCPATH naming an empty folder,
where glibc then looks for every locale), skip; with CI set they fail, naming the locale, unless
it is among the skips by design (OWNER_DEMO_SKIPS_BY_DESIGN), which stay skips there.

Arguments: the program's command (program_under_test.take_program_command), then unit_tests."""

import os
import subprocess
import sys
import tempfile
import unittest
from typing import Dict, List, Optional

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from locales import KOI8_R, environment
from program_under_test import LIMIT, SKIP, program_arguments, take_program_command

COMMAND = take_program_command()  # the program under test (through an emulator, in a cross build)
UNIT_TESTS = [*COMMAND[:-1], sys.argv.pop(1)]  # through the same emulator
PROGRAM = program_arguments(COMMAND)  # the program as the checks run here take it
HERE = os.path.dirname(os.path.abspath(__file__))
MISSING = KOI8_R

# (what, its command, its status and the words it says when it skips)
CHECKS = (
    ("a whole check", [sys.executable, os.path.join(HERE, "program_in_locale.py"), *PROGRAM, MISSING],
     SKIP, "skipped: "),
    ("the cases of a check", [sys.executable, os.path.join(HERE, "program_on_terminal.py"), *PROGRAM,
                              "-k", "test_output_the_terminal_refuses"], 0, "skipped="),
    ("a unit test", [*UNIT_TESTS, "--gtest_filter=Locales/KeyGrammar.FirstKeyLength/CharactersOfKoi8R"], 0, "[  SKIPPED ]"),
)


def run(command: List[str], locales: str, ci: Optional[str], by_design: str) -> "subprocess.CompletedProcess[str]":
    env: Dict[str, str] = {**environment(()), "LOCPATH": locales, "OWNER_DEMO_SKIPS_BY_DESIGN": by_design}
    env.pop("CI", None)
    if ci is not None:
        env["CI"] = ci
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          errors="replace", timeout=LIMIT)


class SkipsInCi(unittest.TestCase):
    def test_a_skip_is_a_failure_in_ci_unless_by_design(self) -> None:
        with tempfile.TemporaryDirectory() as no_locales:
            for what, command, skipped, says in CHECKS:
                # The skips by design are a list, as musl's two reasons are.
                for ci, by_design, fails in ((None, "", False), ("true", "", True), ("true", MISSING, False),
                                             ("true", f"only UTF-8 locales|{MISSING}", False)):
                    with self.subTest(what, CI=ci, by_design=by_design):
                        result = run(command, no_locales, ci, by_design)
                        said = result.stdout + result.stderr
                        if fails:
                            self.assertNotIn(result.returncode, (0, SKIP), said)
                            self.assertIn("skipped in CI", said)
                            self.assertIn(MISSING, said)
                        else:
                            self.assertEqual(result.returncode, skipped, said)
                            self.assertIn(says, said)


if __name__ == "__main__":
    unittest.main()
