"""owner_demo with its output in a file on a file system that takes every write and refuses the
data only when the file is closed, as NFS may: a FUSE file system of this folder's own
(refusing_file_system.py), mounted here for the run. Where the close fails, status 1 and why, as
where a write fails; where it succeeds, on the same file system, status 0 and the lines there. A
plain file, a pipe and a terminal are the other checks' (program_through_pipe.py,
program_on_terminal.py). And after the close nothing touches stdout, as a library preloaded into
the program sees (stdout_after_close.cpp, which CMake names in OWNER_DEMO_STDOUT_WATCH). Every wait
has its limit, LIMIT, and the file system is unmounted however the check ends, so that a file
system that hangs cannot hang the checks."""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from typing import Dict, Iterator, List, NoReturn, Optional, Tuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from expected_output import EXPECTED, failure_message
from locales import UTF8, environment, lc_all
from program_under_test import LIMIT, reason_of, skip_where, take_program_command

PROGRAM = take_program_command()  # the program under test (through an emulator, in a cross build)
FILE_SYSTEM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "refusing_file_system.py")
FUSE_DEVICE = "/dev/fuse"
# Where fusepy is: this Python's, or Debian's, which has python3-fusepy where another Python runs
# the checks.
PYTHONS = (sys.executable, "/usr/bin/python3")


def python_with_fusepy() -> Optional[str]:
    for python in PYTHONS:
        if os.access(python, os.X_OK) and subprocess.run(
                [python, "-c", "import fusepy"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, timeout=LIMIT).returncode == 0:
            return python
    return None


def cannot_mount(python: Optional[str]) -> Optional[str]:
    """Why no FUSE file system can be mounted here, by `python` (python_with_fusepy's), or None
    where one may be."""
    if not os.path.exists(FUSE_DEVICE):
        return f"{FUSE_DEVICE} is missing: no FUSE here (its kernel module not loaded, or a container without it)"
    if os.geteuid() != 0 and not shutil.which("fusermount"):
        return "neither root nor fusermount (the package fuse) to mount a FUSE file system"
    if os.geteuid() != 0 and not os.path.exists("/etc/mtab"):
        # fusermount reads it to see that the mount is the user's before it unmounts: the file system
        # would stay mounted
        return "no /etc/mtab, without which fusermount cannot unmount a FUSE file system (a container's system, say)"
    if python is None:
        return f"none of {', '.join(PYTHONS)} imports fusepy: python3-fusepy, with libfuse2, is not installed"
    return None


def is_mounted(mountpoint: str) -> bool:
    """From the system's table of mounts, which asks the file system nothing: one that hangs would
    hang a stat of the mount point."""
    with open("/proc/self/mounts", "rb") as mounts:
        return any(line.split()[1] == os.fsencode(mountpoint) for line in mounts)


def unmount(server: "subprocess.Popen[bytes]", mountpoint: str) -> None:
    """SIGTERM ends the file system and unmounts it; where it does not end within LIMIT, it is
    killed and its mount detached (lazily, as it may be busy or hung)."""
    server.terminate()
    try:
        server.wait(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
    if is_mounted(mountpoint):
        detach = ["umount", "-l"] if os.geteuid() == 0 else ["fusermount", "-u", "-z"]
        subprocess.run([*detach, mountpoint], stdin=subprocess.DEVNULL, timeout=LIMIT, check=True)


def end_by_exception(number: int, *_: object) -> NoReturn:
    """A check ended by a signal (CTest's timeout, Ctrl-C) unmounts the file system too."""
    raise SystemExit(f"ended by signal {number}")


@contextlib.contextmanager
def mounted(test: unittest.TestCase) -> Iterator[str]:
    """The folder where the file system is mounted, for as long as the block runs; skips the test
    where the file system cannot be mounted here, with the words of the mount that failed."""
    python = python_with_fusepy()
    skip_where(test, cannot_mount(python))
    assert python is not None
    with tempfile.TemporaryDirectory() as folder:
        mountpoint = os.path.join(folder, "mounted")
        os.mkdir(mountpoint)
        with subprocess.Popen([python, FILE_SYSTEM, mountpoint], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) as server:
            try:
                deadline = time.monotonic() + LIMIT
                while not is_mounted(mountpoint):
                    if server.poll() is not None:
                        assert server.stderr is not None
                        said = server.stderr.read().decode(errors="replace").strip()
                        skip_where(test, f"the FUSE file system cannot be mounted here: {said}")
                    test.assertLess(time.monotonic(), deadline, "the FUSE file system is not mounted in time")
                    time.sleep(0.01)
                yield mountpoint
            finally:
                unmount(server, mountpoint)


def run_at_most_limit(command: List[str], variables: Optional[Dict[str, str]] = None) -> Tuple[bytes, bytes, int]:
    """Runs `command`, with `variables` in its environment too; gives its standard output, standard
    error and status. One that is still running after LIMIT is killed and the case fails: it waits
    on a file system that hangs, and cannot end until that file system has gone (a request the
    file system has taken is waited out even by a killed process), so it is not waited for here."""
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env={**environment(lc_all(UTF8)), **(variables or {})})
    try:
        out, said = process.communicate(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        process.kill()
        raise AssertionError(f"still running after {LIMIT} s, as on a file system that hangs: {command}")
    return out, said, process.returncode


def run_into(path: str, command: List[str] = PROGRAM,
             variables: Optional[Dict[str, str]] = None) -> Tuple[bytes, int]:
    """The standard error and status of `command`, the program or a control's stand-in, run with its
    output opened on `path` by the shell, as `owner_demo > path`, so that its close is the file's last."""
    _, said, status = run_at_most_limit(["sh", "-c", 'file="$1"; shift; exec "$@" > "$file"', "sh", path,
                                         *command], variables)
    return said, status


# (case, the file's name on the file system, the standard error and status it gives, the bytes the
# file then holds, where they reach it)
CLOSES = (
    ("close refused", "refused-out", (failure_message("EIO"), 1), None),
    ("close taken", "out", (b"", 0), EXPECTED),
)


def wrong_closes(mountpoint: str, command: List[str]) -> List[str]:
    """Each case of CLOSES that `command`, run as the program, gets wrong, with what it gave."""
    wrong = []
    for case, file_name, expected, written in CLOSES:
        path = os.path.join(mountpoint, file_name)
        given = run_into(path, command)
        if given != expected:
            wrong.append(f"{case}: {given!r}, not {expected!r}")
        elif written is not None:
            read = run_at_most_limit(["cat", path])  # as the file system may hang, not by open()
            if read != (written, b"", 0):
                wrong.append(f"{case}: the file holds {read!r}, not the lines")
    return wrong


# A program that closes stdout, then flushes it: the watch must stop it.
FLUSHES_AFTER_CLOSE = [sys.executable, "-c", "import ctypes; c = ctypes.CDLL(None); "
                       "out = ctypes.c_void_p.in_dll(c, 'stdout'); c.fclose(out); c.fflush(out)"]


class ClosedOutput(unittest.TestCase):
    def test_nothing_touches_stdout_after_its_close(self) -> None:
        """Not even at exit, where the C++ library flushes std::cout's buffer: a flush of the closed
        stdout is seen by the watch alone, as it writes nothing. Its control: a program that does
        flush stdout after its close is stopped by it."""
        watch = os.environ.get("OWNER_DEMO_STDOUT_WATCH")
        skip_where(self, None if watch else reason_of(os.environ.get("OWNER_DEMO_NO_STDOUT_WATCH", "CMake names no watch")))
        assert watch is not None
        preload = {"LD_PRELOAD": watch}
        with tempfile.TemporaryDirectory() as folder:
            def watched(command: List[str]) -> Tuple[bytes, int]:
                return run_into(os.path.join(folder, "out"), command, preload)

            self.assertEqual(watched(PROGRAM), (b"", 0))
            said, status = watched(FLUSHES_AFTER_CLOSE)
            self.assertIn(b"fflush on stdout after its close", said, "the watch does not see its control")
            self.assertNotEqual(status, 0)

    def test_a_close_that_fails_is_a_failed_write_and_one_that_succeeds_is_a_normal_run(self) -> None:
        """With the controls of its verdicts: a stand-in that never closes its output, as the kernel
        closes it at exit, unseen, or that fails without a word, passes no refused close; one that
        writes nothing, no close taken."""
        controls: Tuple[Tuple[str, List[str], str], ...] = (
            ("never closes its output", ["sh", "-c", 'printf "%s" "$1"', "sh", os.fsdecode(EXPECTED)], "close refused"),
            ("ends with 1 without saying why", ["sh", "-c", "exit 1"], "close refused"),
            ("writes nothing", ["true"], "close taken"),
        )
        with mounted(self) as mountpoint:
            self.assertEqual(wrong_closes(mountpoint, PROGRAM), [])
            for fault, stand_in, case in controls:
                with self.subTest(f"control: a stand-in that {fault}"):
                    wrong = wrong_closes(mountpoint, stand_in)
                    self.assertTrue(any(said.startswith(case + ":") for said in wrong),
                                    f"the case {case!r} does not see its fault: {wrong}")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, end_by_exception)
    unittest.main()
