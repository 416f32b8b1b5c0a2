"""Text longer than std::cout's buffer through the terminal output the program has, on a terminal
whose character set takes several bytes for most of 866's characters: each byte reaches the
terminal converted, those at each of the buffer's ends too.

Arguments: the command of text_to_console, which writes its standard input through that output
(through an emulator, in a cross build)."""

import os
import sys
import tempfile
import unittest
from typing import Dict

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from locales import GB18030, LATIN_1, UTF8, Locale, lc_all, missing, terminal_character_set
from program_under_test import skip_where, take_program_command
from terminal_session import Terminal, on_terminal

PROGRAM = take_program_command()
# The buffer holds 256 bytes. 866's upper half, Cyrillic letters, box drawing and signs, is two bytes
# a character in UTF-8, three for the box drawing, two or four in GB18030, and '?' for most of it in
# ISO-8859-1: over three buffers of it, a buffer's end falls between two such characters each time.
TEXT = bytes(range(0x80, 0x100)) * 6 + b"\n"
LOCALES = tuple(lc_all(name) for name in (UTF8, GB18030, LATIN_1))


def shown(text: bytes, locale: Locale) -> bytes:
    """`text`, 866 bytes, as a terminal under `locale` gets it: a character its set lacks as '?'."""
    return on_terminal(text.decode("cp866").encode(terminal_character_set(locale), "replace"))


class LongText(unittest.TestCase):
    def test_every_byte_arrives_converted(self) -> None:
        with tempfile.TemporaryFile() as text:
            text.write(TEXT)
            for locale in LOCALES:
                with self.subTest(dict(locale)["LC_ALL"]):
                    skip_where(self, missing(locale))
                    text.seek(0)

                    def child(env: Dict[str, str]) -> None:
                        os.dup2(text.fileno(), 0)
                        os.execvpe(PROGRAM[0], PROGRAM, env)

                    terminal = Terminal(child, locale)
                    self.addCleanup(terminal.kill)
                    terminal.read_until(b"\r\n")  # the text's one line end, at its end
                    self.assertEqual(terminal.wait_for_end(), 0)
                    terminal.read_screen()
                    expected = shown(TEXT, locale)
                    self.assertTrue(terminal.screen == expected, first_difference(terminal.screen, expected))


def first_difference(screen: bytes, expected: bytes) -> str:
    """Where `screen` first differs from `expected`, and the bytes around it on each."""
    at = next((index for index, (byte, wanted) in enumerate(zip(screen, expected)) if byte != wanted),
              min(len(screen), len(expected)))
    around = slice(max(at - 8, 0), at + 8)
    return (f"{len(screen)} bytes for {len(expected)}, the first difference at byte {at}: "
            f"{screen[around]!r} for {expected[around]!r}")


if __name__ == "__main__":
    unittest.main()
