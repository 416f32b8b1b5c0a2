"""owner_demo under one locale of locales.txt: on a terminal its lines appear in the character set
the locale names, UTF-8 where it names none, however the locale variables name it; through a pipe
they are the 866 bytes, whatever the locale. Skipped (77; in CI a failure) where the locale is not
installed.

Arguments: the program's command (program_under_test.take_program_command), the locale's name,
then unittest's own."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from expected_output import EXPECTED
from locales import KOI8_R, NOT_INSTALLED_UTF8, RUSSIAN_UTF8, by_name, ctype_locale, environment, missing
from program_under_test import LIMIT, skip_check, take_program_command
from terminal_session import Session

PROGRAM = take_program_command()  # the program under test (through an emulator, in a cross build)
NAME = sys.argv.pop(1)
LOCALE = by_name(NAME)

# The variables naming a locale otherwise than LC_ALL alone: LC_ALL, then LC_CTYPE, then LANG, the
# first set and not empty, as setlocale reads them. Only LC_CTYPE's locale counts: another
# category's that is not installed changes nothing. The locale of each case is the one it runs in.
NAMED_OTHERWISE = (
    ("LC_CTYPE over LANG", (("LANG", RUSSIAN_UTF8), ("LC_CTYPE", KOI8_R))),
    ("LC_ALL over LC_CTYPE", (("LC_CTYPE", RUSSIAN_UTF8), ("LC_ALL", KOI8_R))),
    ("LANG alone", (("LANG", KOI8_R),)),
    ("an empty LC_ALL", (("LC_ALL", ""), ("LC_CTYPE", KOI8_R), ("LANG", RUSSIAN_UTF8))),
    ("LC_TIME not installed", (("LANG", KOI8_R), ("LC_TIME", NOT_INSTALLED_UTF8))),
    ("LC_MESSAGES not installed", (("LC_CTYPE", KOI8_R), ("LC_MESSAGES", NOT_INSTALLED_UTF8))),
)


class InLocale(unittest.TestCase):
    def test_on_a_terminal_in_the_terminals_character_set(self) -> None:
        cases = [(NAME, LOCALE)] + [(name, variables) for name, variables in NAMED_OTHERWISE
                                    if ctype_locale(variables) == ctype_locale(LOCALE)]
        for name, variables in cases:
            with self.subTest(name):
                session = Session(PROGRAM, variables)
                self.addCleanup(session.kill)
                session.type(b"x")
                ending = session.finish()
                self.assertEqual((ending.screen, ending.exited), (session.expected_screen, 0))

    def test_through_a_pipe_the_bytes_as_they_are(self) -> None:
        result = subprocess.run(PROGRAM, stdin=subprocess.DEVNULL, capture_output=True,
                                env=environment(LOCALE), timeout=LIMIT)
        self.assertEqual((result.stdout, result.stderr, result.returncode), (EXPECTED, b"", 0))


if __name__ == "__main__":
    reason = missing(LOCALE)
    if reason is not None:
        skip_check(reason)
    unittest.main()
