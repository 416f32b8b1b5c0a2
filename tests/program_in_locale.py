"""owner_demo under one locale: on a terminal its lines appear in the character set the locale
names; through a pipe they are the 866 bytes, whatever the locale. Skipped (77) where the locale is
not installed."""

import subprocess
import sys
import unittest

from expected_output import EXPECTED
from locales import character_set, environment, shown_in
from terminal_session import LIMIT, Session, on_terminal, parse

PROGRAM = sys.argv.pop(1)  # the program under test, the locale, then unittest's own arguments
LOCALE = sys.argv.pop(1)


class InLocale(unittest.TestCase):
    def test_on_a_terminal_in_the_terminals_character_set(self):
        session = Session(PROGRAM, LOCALE)
        self.addCleanup(session.kill)
        session.type(b"x")
        result = parse(session.finish())
        self.assertEqual(result["program"], on_terminal(shown_in(LOCALE)))
        self.assertEqual(result["status"], b"0")

    def test_through_a_pipe_the_bytes_as_they_are(self):
        result = subprocess.run([PROGRAM], stdin=subprocess.DEVNULL, capture_output=True,
                                env=environment(LOCALE), timeout=LIMIT)
        self.assertEqual((result.stdout, result.stderr, result.returncode), (EXPECTED, b"", 0))


if __name__ == "__main__":
    if character_set(LOCALE) is None:
        print(f"locale {LOCALE} is not installed")
        sys.exit(77)
    unittest.main()
