"""owner_demo with its standard streams on pipes and files: what it writes, and how it ends; its
lines come through a pipe before it waits for its key."""

import fcntl
import os
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from typing import IO, Any, Callable, Dict, List, Optional, Tuple, Union

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from expected_output import EXPECTED, LINES, failure_message
from locales import UTF8, environment, lc_all
from program_under_test import LIMIT, ByDesign, Reason, skip_where, take_program_command
from terminal_session import Terminal

PROGRAM = take_program_command()  # the program under test (through an emulator, in a cross build)
ENVIRONMENT = environment(lc_all(UTF8))
FULL = "/dev/full"  # a device every write to fails with ENOSPC; not on every system (macOS has none)
Stream = Union[int, IO[Any]]  # a standard stream of a program run: a descriptor, a file, or subprocess's PIPE
NO_FULL = None if os.path.exists(FULL) else f"{FULL} is missing on this system"


def run(*args: str, stdin: Stream = subprocess.DEVNULL, stdout: Stream = subprocess.PIPE,
        shell_redirections: str = "") -> "subprocess.CompletedProcess[bytes]":
    """Runs the program, through sh when it needs redirections Python cannot make."""
    if shell_redirections:
        command = ["sh", "-c", f'exec "$@" {shell_redirections}', "sh", *PROGRAM, *args]
    else:
        command = [*PROGRAM, *args]
    return subprocess.run(command, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, env=ENVIRONMENT,
                          timeout=LIMIT)


def lines_before_the_key(test: unittest.TestCase, out: IO[bytes]) -> bytes:
    """The program's eight lines, read from the pipe `out` before it gets its key; a failure where
    they do not all come, as the program ends or LIMIT passes."""
    written = b""
    deadline = time.monotonic() + LIMIT
    while len(written) < len(EXPECTED):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([out], [], [], left)[0]:
            break
        chunk = os.read(out.fileno(), 4096)
        if not chunk:
            break
        written += chunk
    test.assertEqual(written, EXPECTED, "the lines have not come before the key")
    return written


def run_with_a_key_after_its_lines(test: unittest.TestCase, stdout: Stream,
                                   non_blocking: bool) -> Tuple[Optional[bytes], bytes, int]:
    """Runs the program with a key on its standard input, a pipe, sent once its eight lines have
    come through its standard output where that is a pipe, and a second later; it must still be
    waiting for the key then. Gives its standard output, standard error and status."""
    key_end, typing_end = os.pipe()
    if non_blocking:  # as an earlier program may leave it
        fcntl.fcntl(key_end, fcntl.F_SETFL, fcntl.fcntl(key_end, fcntl.F_GETFL) | os.O_NONBLOCK)
    with os.fdopen(typing_end, "wb") as typing:
        process = subprocess.Popen(PROGRAM, stdin=key_end, stdout=stdout, stderr=subprocess.PIPE,
                                   env=ENVIRONMENT)
        os.close(key_end)
        try:
            before = lines_before_the_key(test, process.stdout) if process.stdout is not None else b""
            try:
                process.wait(timeout=1)  # where it does not wait for its key, it ends meanwhile
            except subprocess.TimeoutExpired:
                pass
            test.assertIsNone(process.poll(), "ended before a key came")
            typing.write(b"k")
        except BaseException:
            process.kill()
            process.wait()
            raise
    try:
        written, said = process.communicate(timeout=LIMIT)
    finally:
        process.kill()
    return (before + written if written is not None else None), said, process.returncode


class Output(unittest.TestCase):
    def test_eight_lines_exactly_and_status_0(self) -> None:
        result = run()
        self.assertEqual(result.stdout, EXPECTED)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_arguments_change_nothing(self) -> None:
        for args in (["--help"], ["-v", "x", ""], ["\xcf\xee"]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual((result.stdout, result.returncode), (EXPECTED, 0))


class KeyFromStandardInput(unittest.TestCase):
    def test_ends_without_hanging_whatever_standard_input_is(self) -> None:
        cases: Dict[str, Callable[[], "subprocess.CompletedProcess[bytes]"]] = {
            "empty": lambda: run(),
            "closed": lambda: run(shell_redirections="<&-"),
            "an endless stream": lambda: run(shell_redirections="< /dev/zero"),
            "one key": lambda: subprocess.run(PROGRAM, input=b"x", capture_output=True, env=ENVIRONMENT,
                                              timeout=LIMIT),
        }
        for name, run_it in cases.items():
            with self.subTest(name):
                result = run_it()
                self.assertEqual((result.stdout, result.returncode), (EXPECTED, 0))

    def test_its_lines_are_through_the_pipe_once_it_waits_for_a_key_from_the_terminal(self) -> None:
        """As `owner_demo | iconv -f CP866 -t UTF-8`: the key comes from the terminal, whose key
        mode tells that the program waits for it; its eight lines are in the pipe by then."""
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)

        def lines_into_the_pipe(env: Dict[str, str]) -> None:
            os.dup2(write_end, 1)
            os.execvpe(PROGRAM[0], PROGRAM, env)

        terminal = Terminal(lines_into_the_pipe, lc_all(UTF8))
        self.addCleanup(terminal.kill)
        os.close(write_end)
        terminal.wait_for(terminal.in_key_mode, "the program's key mode")
        os.set_blocking(read_end, False)
        self.assertEqual(read_what_is_there(read_end), EXPECTED, "waits for its key with its lines not written")
        terminal.type(b"x")
        status = terminal.wait_for_end()
        self.assertEqual(os.waitstatus_to_exitcode(status) if status is not None else None, 0)
        self.assertEqual(read_what_is_there(read_end), b"")

    def test_waits_for_the_key_whatever_becomes_of_the_output(self) -> None:
        cases = (
            ("output through a pipe", subprocess.PIPE, False, (EXPECTED, b"", 0)),
            ("output through a pipe, input non-blocking", subprocess.PIPE, True, (EXPECTED, b"", 0)),
            ("output lost on a full disk", FULL, False, (None, failure_message("ENOSPC"), 1)),
        )
        for name, output, non_blocking, expected in cases:
            with self.subTest(name):
                stdout: Stream = subprocess.PIPE
                if output == FULL:
                    skip_where(self, NO_FULL)
                    stdout = open(FULL, "wb")
                    self.addCleanup(stdout.close)
                self.assertEqual(run_with_a_key_after_its_lines(self, stdout, non_blocking), expected)


def read_what_is_there(fd: int) -> bytes:
    """What the non-blocking pipe `fd` holds now, up to its end."""
    there = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except BlockingIOError:
            return there
        if not chunk:
            return there
        there += chunk


def stdbuf_cannot_reach(program: List[str]) -> Optional[Reason]:
    """Why stdbuf cannot change how `program` buffers, or None where it can: its library is
    preloaded into the program, so it must be one the program's loader can load (not so with the
    program under an emulator, or built for another word size)."""
    if not shutil.which("stdbuf"):
        return "stdbuf (GNU coreutils) is not installed"
    said = subprocess.run(["stdbuf", "-o0", *program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, env=ENVIRONMENT, timeout=LIMIT).stderr
    if b"cannot be preloaded" in said:  # the loader's words, as for "wrong ELF class"
        return ByDesign("stdbuf-cannot-load",
                        "stdbuf's library cannot be loaded into the program: " + said.decode(errors="replace").strip())
    return None


class LostOutput(unittest.TestCase):
    def test_output_that_cannot_be_written_gives_status_1_and_says_why(self) -> None:
        for name, redirection, error in (("disk full", f"> {FULL}", "ENOSPC"), ("closed", ">&-", "EBADF")):
            with self.subTest(name):
                if FULL in redirection:
                    skip_where(self, NO_FULL)
                result = run(stdout=subprocess.DEVNULL, shell_redirections=redirection)
                self.assertEqual(result.stderr, failure_message(error))
                self.assertEqual(result.returncode, 1)

    def test_lost_output_is_reported_however_the_c_library_buffers_it(self) -> None:
        """The C library's standard output buffered as it buffers a file, and by stdbuf; also once
        the first line was written: a file that may grow no further (RLIMIT_FSIZE, with SIGXFSZ
        ignored, as a shell's `ulimit -f` and `trap '' XFSZ` leave it) refuses the rest. By line,
        glibc's stdout (2.36) reports that later failed write as a whole one in what fwrite and
        fflush return, and keeps the failure in its error indicator alone: "by line, after the first
        line" is the case here that only the indicator tells, as the terminal's after the first line
        is (program_on_terminal.py); musl's stdout reports it in what it returns. Where stdbuf cannot
        reach the program, only the first case runs."""
        first_line = len(LINES[0]) + 1

        def only_the_first_line_fits() -> None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (first_line, resource.RLIM_INFINITY))

        cases: Tuple[Tuple[str, Optional[str], str, Optional[Callable[[], None]], str], ...] = (
            ("as a file is buffered, after the first line", None, "file", only_the_first_line_fits, "EFBIG"),
            ("by line, disk full", "L", FULL, None, "ENOSPC"),
            ("unbuffered, disk full", "0", FULL, None, "ENOSPC"),
            ("in blocks of 64 bytes, disk full", "64", FULL, None, "ENOSPC"),
            ("by line, after the first line", "L", "file", only_the_first_line_fits, "EFBIG"),
        )
        for name, mode, output, before_exec, error in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                if mode is not None:
                    skip_where(self, stdbuf_cannot_reach(PROGRAM))
                if output == FULL:
                    skip_where(self, NO_FULL)
                path = output if output == FULL else os.path.join(folder, output)
                buffering = [] if mode is None else ["stdbuf", f"-o{mode}"]
                with open(path, "wb") as out:
                    result = subprocess.run([*buffering, *PROGRAM], stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=subprocess.PIPE, env=ENVIRONMENT, timeout=LIMIT,
                                            preexec_fn=before_exec)
                self.assertEqual((result.stderr, result.returncode), (failure_message(error), 1))
                if before_exec:
                    with open(path, "rb") as written:
                        self.assertEqual(written.read(), EXPECTED[:first_line])

    def test_a_reader_that_has_gone_ends_it_by_sigpipe(self) -> None:
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = run(stdout=write_end)
        finally:
            os.close(write_end)
        self.assertEqual(result.returncode, -signal.SIGPIPE)
        self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    unittest.main()
