"""The Windows build under wine set up for Russian (ANSI code page 1251, OEM code page 866): what
owner_demo.exe writes and how it waits, and Windows' own CharToOemA against this system's table.

Arguments: the Windows build's folder, this system's char_to_oem_dump, a folder for wine's prefix.
Exits with 77 (skipped) where the Windows programs, wine or the Russian locale are missing.
"""

import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from expected_output import EXPECTED

WINDOWS_BUILD, POSIX_DUMP, PREFIX = sys.argv[1:4]
del sys.argv[1:4]
OWNER_DEMO = os.path.join(WINDOWS_BUILD, "owner_demo.exe")
WINDOWS_DUMP = os.path.join(WINDOWS_BUILD, "tests", "char_to_oem_dump.exe")
LIMIT = 120  # seconds; wine's first start in a new prefix takes a while

WINE_ENVIRONMENT = dict(
    os.environ,
    LANG="ru_RU.UTF-8",
    LC_ALL="ru_RU.UTF-8",
    WINEPREFIX=PREFIX,
    WINEDEBUG="-all",
    WINEDLLOVERRIDES="mscoree,mshtml=",  # no offer to install .NET or a browser engine
)


def missing():
    """Why these checks cannot run here, or None."""
    if not (os.path.isfile(OWNER_DEMO) and os.path.isfile(WINDOWS_DUMP)):
        return "no Windows build (the cross compiler i686-w64-mingw32-g++ is missing)"
    if not shutil.which("wine"):
        return "wine is missing"
    locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    if "ru_ru.utf8" not in locales:
        return "the locale ru_RU.UTF-8 is missing"
    return None


def wait_for_exit(pid, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.05)
    return None


class OwnerDemo(unittest.TestCase):
    def test_writes_the_lines_waits_for_a_key_and_ends_with_0(self):
        """Standard output to a file; the console, which _getch reads, on a pseudo-terminal."""
        with tempfile.TemporaryDirectory() as folder:
            output = os.path.join(folder, "stdout")
            descriptor = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            pid, console = pty.fork()
            if pid == 0:
                os.dup2(descriptor, 1)
                os.execvpe("wine", ["wine", OWNER_DEMO], WINE_ENVIRONMENT)
            os.close(descriptor)
            try:
                expected = EXPECTED.replace(b"\n", b"\r\n")  # the Windows text-mode stream
                deadline = time.monotonic() + LIMIT
                while os.path.getsize(output) < len(expected) and time.monotonic() < deadline:
                    # Keep the console drained, so that wine never blocks writing to it.
                    if select.select([console], [], [], 0.1)[0]:
                        os.read(console, 4096)
                with open(output, "rb") as written:
                    self.assertEqual(written.read(), expected)

                time.sleep(1)
                self.assertEqual(os.waitpid(pid, os.WNOHANG), (0, 0), "ended before a key came")
                os.write(console, b"x")
                self.assertEqual(wait_for_exit(pid, LIMIT), 0)
            finally:
                try:
                    os.kill(pid, 9)
                    os.waitpid(pid, 0)
                except OSError:
                    pass
                os.close(console)


class CharToOem(unittest.TestCase):
    def test_windows_gives_what_the_posix_table_gives_for_every_byte(self):
        windows = subprocess.run(["wine", WINDOWS_DUMP], env=WINE_ENVIRONMENT, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=LIMIT, check=True).stdout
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
        # wine's server lingers after the last program; end it with the checks.
        subprocess.run(["wineserver", "-k"], env=WINE_ENVIRONMENT, capture_output=True)
