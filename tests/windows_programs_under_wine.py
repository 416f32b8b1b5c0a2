"""The Windows build under wine set up for Russian (ANSI code page 1251, OEM code page 866): what
owner_demo.exe writes and how it waits, and the CharToOemA wine gives against this system's table.

Arguments: the Windows build's folder, this system's char_to_oem_dump, a folder for wine's prefix.
Exits with 77 (skipped) where the Windows programs, wine or the Russian locale are missing.
"""

import os
import shutil
import subprocess
import sys
import unittest

from expected_output import EXPECTED
from program_under_test import LIMIT, WINE_FIRST_START
from wine_console import end_wine, run_with_a_key_after_a_second, wine_environment

WINDOWS_BUILD, POSIX_DUMP, PREFIX = sys.argv[1:4]
del sys.argv[1:4]
OWNER_DEMO = os.path.join(WINDOWS_BUILD, "owner_demo.exe")
WINDOWS_DUMP = os.path.join(WINDOWS_BUILD, "tests", "char_to_oem_dump.exe")
WINE_ENVIRONMENT = wine_environment(PREFIX)


def missing():
    """Why these checks cannot run here, or None."""
    if not (os.path.isfile(OWNER_DEMO) and os.path.isfile(WINDOWS_DUMP)):
        return f"no Windows programs in {WINDOWS_BUILD}"
    if not shutil.which("wine"):
        return "wine is missing"
    locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    if "ru_ru.utf8" not in locales:
        return "the locale ru_RU.UTF-8 is missing"
    return None


class OwnerDemo(unittest.TestCase):
    def test_writes_the_lines_waits_for_a_key_and_ends_with_0(self):
        expected = EXPECTED.replace(b"\n", b"\r\n")  # the Windows text-mode stream
        written, waiting, status = run_with_a_key_after_a_second(OWNER_DEMO, WINE_ENVIRONMENT, len(expected),
                                                                 WINE_FIRST_START)
        self.assertEqual(written, expected)
        self.assertTrue(waiting, "ended before a key came")
        self.assertEqual(status, 0)


class CharToOem(unittest.TestCase):
    def test_windows_gives_what_the_posix_table_gives_for_every_byte(self):
        windows = subprocess.run(["wine", WINDOWS_DUMP], env=WINE_ENVIRONMENT, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=WINE_FIRST_START, check=True).stdout
        posix = subprocess.run([POSIX_DUMP], capture_output=True, timeout=LIMIT, check=True).stdout
        windows_lines = windows.replace(b"\r\n", b"\n").decode().splitlines()
        posix_lines = posix.decode().splitlines()
        self.assertEqual(len(windows_lines), 255)
        self.assertEqual(windows_lines, posix_lines)


if __name__ == "__main__":
    reason = missing()
    if reason:
        print(f"skipped: {reason}")
        sys.exit(77)
    try:
        unittest.main()
    finally:
        end_wine(WINE_ENVIRONMENT)
