"""The Windows build under wine set up for Russian (ANSI code page 1251, OEM code page 866): what
owner_demo.exe writes into a file, what its console shows, how it waits, the text its console output
hands WriteConsoleW, its version resource, and the CharToOemA wine gives against this system's
table; then what the console shows on a Chinese system (OEM code page 936, two-byte characters),
where the list's locale of GB18030 is installed.

Arguments: the Windows build's folder, this system's char_to_oem_dump, a folder for wine's prefix,
the project's version.
Exits with 77 (skipped; in CI a failure) where the Windows programs, wine or the Russian locale are
missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from typing import Callable, List, Optional, Tuple, Union

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from expected_output import EXPECTED, LINES
from locales import GB18030, RUSSIAN_UTF8
from program_under_test import LIMIT, WINE_FIRST_START, skip_check, skip_where
from wine_console import ConsoleRun, cursor, end_wine, run_on_console, screen_lines, wine_environment, written_into_a_file

WINDOWS_BUILD, POSIX_DUMP, PREFIX, VERSION = sys.argv[1:5]
del sys.argv[1:5]
OWNER_DEMO = os.path.join(WINDOWS_BUILD, "owner_demo.exe")
WINDOWS_DUMP = os.path.join(WINDOWS_BUILD, "tests", "char_to_oem_dump.exe")
TEXT_TO_CONSOLE = os.path.join(WINDOWS_BUILD, "tests", "text_to_console.exe")
CONSOLE_TEXT_DUMP = os.path.join(WINDOWS_BUILD, "tests", "console_text_dump.exe")
CONSOLE_INPUT_AS_OUTPUT = os.path.join(WINDOWS_BUILD, "tests", "console_input_as_output.exe")
VERSION_INFO_DUMP = os.path.join(WINDOWS_BUILD, "tests", "version_info_dump.exe")
SOURCE_TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LICENSE = os.path.join(SOURCE_TREE, "LICENSE")
# What owner_demo.exe is compiled from: the C++ of these folders, not of their subfolders.
PROGRAM_SOURCE_FOLDERS = ("src", "platform", "platform/windows")
WINE_ENVIRONMENT = wine_environment(PREFIX)
# A system with a two-byte OEM code page: Chinese, 936.
CHINESE = GB18030
RUSSIAN_SCREEN = [line.decode("cp866") for line in LINES]


def missing() -> Optional[str]:
    """Why these checks cannot run here, or None."""
    programs = (OWNER_DEMO, WINDOWS_DUMP, TEXT_TO_CONSOLE, CONSOLE_TEXT_DUMP, CONSOLE_INPUT_AS_OUTPUT,
                VERSION_INFO_DUMP)
    if not all(os.path.isfile(program) for program in programs):
        return f"no Windows programs in {WINDOWS_BUILD}"
    if not shutil.which("wine"):
        return "wine is missing"
    if not installed(RUSSIAN_UTF8):
        return f"the locale {RUSSIAN_UTF8} is missing"
    return None


def installed(locale: str) -> bool:
    """Whether `locale` is among those `locale -a` lists, by the name glibc gives it there (its
    character set's in lower case, without hyphens)."""
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    return locale.lower().replace("-", "") in listed


def shows(lines: List[str], encoding: str) -> Callable[[bytes], bool]:
    """Whether a screen shows `lines` from its top."""
    return lambda screen: screen_lines(screen, encoding)[: len(lines)] == lines


class OwnerDemo(unittest.TestCase):
    def test_is_built_from_the_sources_as_they_are(self) -> None:
        """A build of this one remakes the Windows programs whenever their sources have changed
        (BUILD_ALWAYS, in the top CMakeLists.txt), so that these checks never run an older one."""
        built = os.stat(OWNER_DEMO).st_mtime_ns
        sources = [os.path.join(SOURCE_TREE, folder, name) for folder in PROGRAM_SOURCE_FOLDERS
                   for name in os.listdir(os.path.join(SOURCE_TREE, folder)) if name.endswith((".cpp", ".h"))]
        self.assertTrue(sources, "no sources found")
        newer = [os.path.relpath(source, SOURCE_TREE) for source in sources if os.stat(source).st_mtime_ns > built]
        self.assertEqual(newer, [], f"{OWNER_DEMO} is older than these of its sources: the build has not remade it")

    def assert_waited_for_a_key_and_ended_with(self, run: ConsoleRun, status: int) -> None:
        self.assertTrue(run.waiting, "ended before a key came")
        self.assertEqual(run.status, status)

    def test_into_a_file_writes_the_lines_waits_for_a_key_and_ends_with_0(self) -> None:
        written, run = written_into_a_file(["wine", OWNER_DEMO], WINE_ENVIRONMENT, WINE_FIRST_START, len(LINES))
        self.assertEqual(written, EXPECTED.replace(b"\n", b"\r\n"))  # the Windows text-mode stream
        self.assert_waited_for_a_key_and_ended_with(run, 0)
        # Its menu builder is off: no menu, desktop entry or MIME type in the folders wine is given
        # for the user's configuration and data.
        for variable in ("XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            made = [os.path.join(top, name) for top, folders, files in os.walk(WINE_ENVIRONMENT[variable])
                    for name in folders + files]
            self.assertEqual(made, [], variable)

    def test_the_console_shows_the_headings_in_russian_whatever_its_code_page(self) -> None:
        for code_page, command in (
            ("the OEM code page, 866", ["wine", "owner_demo.exe"]),
            ("the ANSI code page, 1251", ["wine", "cmd", "/c", "chcp 1251 >nul & owner_demo.exe"]),
            ("UTF-8, 65001", ["wine", "cmd", "/c", "chcp 65001 >nul & owner_demo.exe"]),
        ):
            with self.subTest(code_page):
                run = run_on_console(command, WINE_ENVIRONMENT, WINE_FIRST_START, shows(RUSSIAN_SCREEN, "utf-8"),
                                     cwd=WINDOWS_BUILD)
                self.assertEqual(screen_lines(run.screen, "utf-8"), RUSSIAN_SCREEN, run.screen)
                # Every line ended, the last one too: the cursor waits at the start of the next.
                self.assertEqual(cursor(run.screen, "utf-8"), (len(RUSSIAN_SCREEN), 0), run.screen)
                self.assert_waited_for_a_key_and_ended_with(run, 0)

    def test_output_that_cannot_be_written_is_reported_with_its_reason(self) -> None:
        """Into a file, the C run-time's errno for the write that failed, in its words; on a console
        that refuses the text, WriteConsoleW's error in Windows' words, wine's here (Windows itself
        says "The handle is invalid"). wine gives the program a later write that fails no way that
        lasts: a file size limit (RLIMIT_FSIZE) stops wine's own server."""
        cases = (
            ("a full disk", ["wine", OWNER_DEMO], "/dev/full", "No space left on device"),
            ("closed", ["sh", "-c", 'exec "$@" >&-', "sh", "wine", OWNER_DEMO], None, "Bad file descriptor"),
            ("a console that refuses it", ["wine", CONSOLE_INPUT_AS_OUTPUT, OWNER_DEMO], None, "Invalid handle"),
        )
        for name, command, stdout, reason in cases:
            with self.subTest(name):
                run = run_on_console(command, WINE_ENVIRONMENT, WINE_FIRST_START, lambda screen: True, stdout=stdout)
                self.assertEqual(screen_lines(run.screen, "utf-8"),
                                 [f"owner_demo: writing standard output failed: {reason}"], run.screen)
                self.assert_waited_for_a_key_and_ended_with(run, 1)

    def test_its_properties_give_its_name_version_and_copyright(self) -> None:
        result = subprocess.run(["wine", VERSION_INFO_DUMP, OWNER_DEMO], env=WINE_ENVIRONMENT,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=WINE_FIRST_START)
        self.assertEqual(result.returncode, 0, "no version resource that Windows reads")
        found = dict(line.split("=", 1) for line in result.stdout.decode().splitlines())
        with open(LICENSE, encoding="utf-8") as licence:
            copyright_line = next(line for line in licence.read().splitlines() if line.startswith("Copyright (c) "))
        expected = {
            "fixed FileVersion": f"{VERSION}.0",  # what Explorer shows as the file version
            "fixed ProductVersion": f"{VERSION}.0",
            "FileVersion": VERSION,
            "ProductVersion": VERSION,
            "ProductName": "owner_demo",
            "OriginalFilename": os.path.basename(OWNER_DEMO),
            "LegalCopyright": copyright_line,
        }
        self.assertEqual({name: found.get(name) for name in expected}, expected)
        self.assertTrue(found.get("FileDescription"), found)


class OnAChineseSystem(unittest.TestCase):
    """OEM code page 936, whose characters are one byte or two, as the terminal's GB18030 has them."""

    env = wine_environment(PREFIX, CHINESE)

    def setUp(self) -> None:
        skip_where(self, None if installed(CHINESE) else f"the locale {CHINESE} is missing")

    def test_the_console_shows_what_char_to_oem_gave(self) -> None:
        written, _ = written_into_a_file(["wine", OWNER_DEMO], self.env, WINE_FIRST_START, len(LINES))
        lines = written.decode("cp936").splitlines()
        run = run_on_console(["wine", OWNER_DEMO], self.env, WINE_FIRST_START, shows(lines, "gb18030"))
        self.assertEqual(screen_lines(run.screen, "gb18030"), lines, run.screen)
        self.assertEqual(run.status, 0)

    def test_no_character_is_split_where_the_buffer_ends(self) -> None:
        # Lines of an odd number of bytes, so that the buffer's ends fall on first bytes too.
        lines = ["汉字" * 19 + "中"] * 20
        with tempfile.TemporaryDirectory() as folder:
            text = os.path.join(folder, "text")
            with open(text, "wb") as file:
                file.write("".join(line + "\n" for line in lines).encode("cp936"))
            run = run_on_console(["wine", TEXT_TO_CONSOLE], self.env, WINE_FIRST_START, shows(lines, "gb18030"),
                                 stdin=text)
        self.assertEqual(screen_lines(run.screen, "gb18030"), lines, run.screen)
        self.assertEqual(run.status, 0)


class ConsoleText(unittest.TestCase):
    """What the console output hands WriteConsoleW for the bytes of successive flushes, each of
    which begins with what the one before left. wine's console returns to the margin on a bare LF
    and shows nothing of a character held back, so only here are those seen."""

    # (what, code page, [(bytes of a call, (bytes it takes, its text))])
    CASES = (
        ("each LF after a CR", 866, [(b" p: 42\n\n", (8, " p: 42\r\n\r\n"))]),
        ("the 866 letters as text", 866, [(bytes.fromhex("8F AE E1 AB A5 0A"), (6, "После\r\n"))]),
        ("a two-byte character split between two calls waits for its trail byte", 936,
         [(b"A\xd6", (1, "A")), (b"\xd6\xd0B\n", (4, "中B\r\n"))]),
        ("a lead byte alone waits", 936, [(b"\xd6", (0, ""))]),
        ("a trail byte that could be a lead byte ends a whole character", 936, [(b"A\xd6\xd0", (3, "A中"))]),
        # 0xFF is no character of 936: MultiByteToWideChar gives a private-use one for it.
        ("an invalid byte is shown as something, and the rest still comes", 936,
         [(b"A\xffB\n", (4, "A\uf8f5B\r\n"))]),
        ("nothing", 866, [(b"", (0, ""))]),
    )

    def test_the_text_for_the_console(self) -> None:
        arguments = [f"{code_page}:{call.hex()}" for _, code_page, calls in self.CASES for call, _ in calls]
        result = subprocess.run(["wine", CONSOLE_TEXT_DUMP, *arguments], env=WINE_ENVIRONMENT,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=WINE_FIRST_START, check=True)
        lines = iter(result.stdout.decode().splitlines())
        for what, _, calls in self.CASES:
            with self.subTest(what):
                self.assertEqual([console_text(next(lines, "no line")) for _ in calls], [given for _, given in calls])


def console_text(line: str) -> Union[Tuple[int, str], str]:
    """console_text_dump's line for a call as (bytes taken, text); any other line as it is."""
    taken, space, units = line.partition(" ")
    return (int(taken), bytes.fromhex(units).decode("utf-16-be")) if space and taken.isdigit() else line


class CharToOem(unittest.TestCase):
    def test_windows_gives_what_the_posix_table_gives_for_every_byte(self) -> None:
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
        skip_check(reason)
    try:
        unittest.main()
    finally:
        end_wine(WINE_ENVIRONMENT)
