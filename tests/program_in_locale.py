"""owner_demo under one locale: on a terminal its lines appear in the character set the locale
names, UTF-8 where it names none; through a pipe they are the 866 bytes, whatever the locale.
Skipped (77; in CI a failure) where the locale is not installed. The locale "unset" stands for no locale variable."""

import subprocess
import sys
import unittest

from expected_output import EXPECTED
from locales import environment, lc_all, missing
from program_under_test import LIMIT, skip_check, take_program_command
from terminal_session import Session

PROGRAM = take_program_command()  # the program under test (through an emulator, in a cross build)
NAME = sys.argv.pop(1)  # then unittest's own arguments
LOCALE = () if NAME == "unset" else lc_all(NAME)


class InLocale(unittest.TestCase):
    def test_on_a_terminal_in_the_terminals_character_set(self) -> None:
        session = Session(PROGRAM, LOCALE)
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
