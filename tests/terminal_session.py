"""A program on a new pseudo-terminal, run as a shell with job control runs a command, watched and
typed at as a person would. Portable POSIX: no /proc, no stty; process ids come from fork, stops
and processor time from wait4, terminal modes from tcgetattr."""

import json
import os
import pty
import re
import resource
import select
import signal
import termios
import time
from dataclasses import dataclass
from typing import Any, Callable, Dict, List, NoReturn, Optional, Pattern, Sequence, Tuple, Union

from locales import UTF8, Locale, environment, lc_all, shown_in
from program_under_test import LIMIT

Mode = List[Any]  # a terminal's mode, as termios.tcgetattr gives it
Report = Dict[str, Any]  # what the shell tells of the program, one JSON line


def on_terminal(text: bytes) -> bytes:
    """`text` as the terminal shows it: its output processing turns LF into CR LF."""
    return text.replace(b"\n", b"\r\n")


class Terminal:
    """A pseudo-terminal whose other side runs `child(env)`, a function that ends by exec or exit,
    with `locale` in force; the pseudo-terminal is that process's controlling terminal."""

    def __init__(self, child: Callable[[Dict[str, str]], object], locale: Locale):
        env = environment(locale)
        self.master: Optional[int]
        self.pid: Optional[int]
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                child(env)
            finally:
                os._exit(127)
        self.screen = b""
        self.expected_screen = on_terminal(shown_in(locale))  # the program's eight lines there

    def wait_for_the_key_wait(self) -> None:
        """Until the program's eight lines are on the screen and the terminal is in its key mode."""
        self.read_until(self.expected_screen)
        self.wait_for(self.in_key_mode, "the program's key mode")

    def read_until(self, wanted: Union[bytes, Pattern[bytes]]) -> None:
        pattern = wanted if isinstance(wanted, re.Pattern) else re.compile(re.escape(wanted))
        deadline = time.monotonic() + LIMIT
        while not pattern.search(self.screen):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"never on the screen: {wanted!r}; the screen: {self.screen!r}")
            if select.select([self.open_master()], [], [], left)[0]:
                chunk = self.read_screen()
                if not chunk:
                    raise AssertionError(f"ended before {wanted!r}; the screen: {self.screen!r}")

    def open_master(self) -> int:
        """The terminal's master side, which a check must not have closed (hung up) yet."""
        assert self.master is not None, "the terminal has hung up"
        return self.master

    def read_screen(self) -> bytes:
        """What the terminal has shown since the last read; empty once its other side has gone."""
        try:
            chunk = os.read(self.open_master(), 4096)
        except OSError:
            chunk = b""
        self.screen += chunk
        return chunk

    @staticmethod
    def wait_for(condition: Callable[[], bool], what: str) -> None:
        deadline = time.monotonic() + LIMIT
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"never reached {what}")
            time.sleep(0.01)

    def mode(self) -> Mode:
        return termios.tcgetattr(self.open_master())

    def in_key_mode(self) -> bool:
        return not self.mode()[3] & termios.ECHO

    def type(self, *pieces: bytes, pause: float = 0.0) -> None:
        for piece in pieces:
            os.write(self.open_master(), piece)
            time.sleep(pause)

    def hang_up(self) -> None:
        """Closes the terminal's master side, as a terminal emulator that is closed does."""
        os.close(self.open_master())
        self.master = None

    def wait_for_end(self) -> Optional[int]:
        """How the process on the other side ended (a wait status), once it has; None where it has
        not within LIMIT seconds."""
        deadline = time.monotonic() + LIMIT
        assert self.pid is not None, "the other side has ended"
        while time.monotonic() < deadline:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.pid = None
                return status
            time.sleep(0.01)
        return None

    def kill(self) -> None:
        if self.pid is not None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except OSError:
                pass
            self.pid = None
        if self.master is not None:
            os.close(self.master)
            self.master = None


@dataclass
class Ending:
    """How a program run by a Session ended, and what it did to the terminal."""
    exited: Optional[int]  # its exit status, where it exited
    signalled: Optional[int]  # the signal that ended it, where one did
    mode_kept: Optional[bool]  # whether the terminal had the shell's mode again; None once hung up
    left: Optional[bytes]  # what was typed and not read, left for the shell; None once hung up
    cpu_seconds: float  # the processor time it used, user and system (wait4's resource usage)
    screen: bytes  # everything the terminal showed
    stops: List[int]  # the signals that stopped it, in turn, since the last report the check asked for


@dataclass(frozen=True)
class ShellOptions:
    """How the shell of a Session runs the program."""
    ignored: Tuple[int, ...] = ()  # signals the program is started to ignore, as nohup or trap '' does
    before_exec: Optional[Callable[[], None]] = None  # runs in the program's process before it starts
    mode_put_back_at_a_stop: bool = True  # as most shells do when a job stops
    left_for: float = 0.3  # what is typed after the end is the shell's until this many seconds of silence
    foreground: bool = True  # false: started in the background, as `command &`
    input_flags: int = 0  # input flags (c_iflag) the terminal's mode has set before the run, as `stty istrip`


def run_as_a_shell(command: Sequence[str], env: Dict[str, str], options: ShellOptions, start_read_end: int,
                   report_write_end: int, fg_read_end: int) -> NoReturn:
    """The shell's side of a Session, in the process whose controlling terminal is the session's:
    once a byte comes on `start_read_end`, runs `command` as a job, tells what becomes of it as
    JSON lines on `report_write_end`, and brings a job started in the background to the
    foreground, as `fg` does, when a byte comes on `fg_read_end` after it has stopped."""
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # a shell sets modes from the background
    signal.signal(signal.SIGHUP, signal.SIG_IGN)  # and stays to tell what a hang-up did to the program
    os.read(start_read_end, 1)
    if options.input_flags:
        mode = termios.tcgetattr(0)
        mode[0] |= options.input_flags
        termios.tcsetattr(0, termios.TCSANOW, mode)
    own_mode = termios.tcgetattr(0)
    program_pid = os.fork()
    if program_pid == 0:
        os.setpgid(0, 0)
        if options.foreground:
            os.tcsetpgrp(0, os.getpgrp())
        # As a shell starts a command: default actions, but for what it was asked to ignore.
        # (Python itself ignores SIGPIPE and SIGXFSZ.)
        for default in (signal.SIGTTOU, signal.SIGHUP, signal.SIGPIPE, signal.SIGXFSZ):
            signal.signal(default, signal.SIG_DFL)
        for ignored in options.ignored:
            signal.signal(ignored, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # no core files from the checks
        if options.before_exec:
            options.before_exec()
        os.execvpe(command[0], list(command), env)
    try:
        os.setpgid(program_pid, program_pid)
    except OSError:
        pass  # the program has set it itself, and may have started already

    def report(**what: object) -> None:
        os.write(report_write_end, (json.dumps(what) + "\n").encode())

    report(pid=program_pid)

    def pass_on_hang_up(*_: object) -> None:
        """On a hang-up the terminal signals its session's leader, the shell; an interactive shell
        passes the signal on to its jobs."""
        try:
            os.killpg(program_pid, signal.SIGHUP)
        except ProcessLookupError:
            pass  # the program has ended

    signal.signal(signal.SIGHUP, pass_on_hang_up)
    in_background = not options.foreground
    while True:
        _, status, usage = os.wait4(program_pid, os.WUNTRACED | os.WCONTINUED)
        if os.WIFSTOPPED(status):
            if options.mode_put_back_at_a_stop:  # as shells do
                termios.tcsetattr(0, termios.TCSADRAIN, own_mode)
            report(stopped=os.WSTOPSIG(status))
            if in_background and os.read(fg_read_end, 1):  # fg
                os.tcsetpgrp(0, program_pid)
                os.killpg(program_pid, signal.SIGCONT)
                in_background = False
        elif os.WIFCONTINUED(status):
            report(continued=True)
        else:
            break
    try:
        os.tcsetpgrp(0, os.getpgrp())  # the terminal is the shell's again
        mode_kept = termios.tcgetattr(0) == own_mode
    except (OSError, termios.error):
        mode_kept = None  # the terminal has hung up
    report(exited=os.WEXITSTATUS(status) if os.WIFEXITED(status) else None,
           signalled=os.WTERMSIG(status) if os.WIFSIGNALED(status) else None,
           mode_kept=mode_kept, cpu_seconds=usage.ru_utime + usage.ru_stime)
    report(left=input_left_on(0, own_mode, options.left_for))
    os._exit(0)


class Session(Terminal):
    """`command`, the program under test, on a new pseudo-terminal, run as a shell with job control
    runs it, as `shell` says: in a process group of its own, while the shell stays. The shell
    reports what becomes of the program through a pipe, not on the screen, so the screen is the
    program's alone. `typed_at_once` reaches the terminal before the program has started. Unless
    it is given, the program starts in the background, or `until_the_key_wait` is false, the
    program is waiting for its key once the constructor returns."""

    def __init__(self, command: Sequence[str], locale: Locale = lc_all(UTF8), typed_at_once: bytes = b"",
                 shell: ShellOptions = ShellOptions(), until_the_key_wait: bool = True):
        start_read_end, start_write_end = os.pipe()  # the program starts once what is typed at once is there
        self._report_read_end, report_write_end = os.pipe()
        fg_read_end, self._fg_write_end = os.pipe()
        self._pending = b""

        def run_shell(env: Dict[str, str]) -> None:
            for here_only in (start_write_end, self._report_read_end, self._fg_write_end):
                os.close(here_only)
            run_as_a_shell(command, env, shell, start_read_end, report_write_end, fg_read_end)

        super().__init__(run_shell, locale)
        for shells_only in (start_read_end, report_write_end, fg_read_end):
            os.close(shells_only)
        self.type(typed_at_once)
        os.write(start_write_end, b"!")
        os.close(start_write_end)
        try:
            self.program = self.expect_report("pid")["pid"]
            if until_the_key_wait and not typed_at_once and shell.foreground:
                self.wait_for_the_key_wait()
        except BaseException:
            self.kill()  # nothing left running when a check fails
            raise

    def bring_to_foreground(self) -> None:
        """`fg` for a program started in the background once it has stopped: the shell makes its
        group the terminal's foreground group and continues it."""
        os.write(self._fg_write_end, b"f")

    def next_report(self, timeout: float = LIMIT) -> Optional[Report]:
        """The shell's next report, as a dict; None where none comes within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._report_read_end], [], [], left)[0]:
                return None
            chunk = os.read(self._report_read_end, 4096)
            if not chunk:
                raise AssertionError(f"the shell ended without a report; the screen: {self.screen!r}")
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        report: Report = json.loads(line)
        return report

    def expect_report(self, key: str) -> Report:
        report = self.next_report()
        if report is None or key not in report:
            raise AssertionError(f"expected a report of {key!r}, got {report!r}; the screen: {self.screen!r}")
        return report

    def finish(self) -> Ending:
        """Lets the program end and the shell take the terminal back; gives the Ending."""
        stops: List[int] = []
        ended = self.next_report()
        while ended is not None and ("stopped" in ended or "continued" in ended):
            stops += [ended["stopped"]] if "stopped" in ended else []
            ended = self.next_report()
        if ended is None:
            raise AssertionError(f"the program has not ended; the screen: {self.screen!r}")
        left = self.expect_report("left")["left"]
        if self.master is not None:
            while self.read_screen():
                pass
        if self.pid is not None:
            os.waitpid(self.pid, 0)
            self.pid = None
        return Ending(left=bytes.fromhex(left) if left is not None else None, screen=self.screen, stops=stops,
                      **ended)

    def kill(self) -> None:
        """Ends the program and its shell, whatever state they are in."""
        if self.pid is not None:
            try:
                os.killpg(self.program, signal.SIGKILL)
            except (AttributeError, OSError):
                pass  # no program started, or it has ended
            super().kill()
        elif self.master is not None:
            os.close(self.master)
            self.master = None
        for pipe_end in ("_report_read_end", "_fg_write_end"):
            if getattr(self, pipe_end) is not None:
                os.close(getattr(self, pipe_end))
                setattr(self, pipe_end, None)


def input_left_on(fd: int, own_mode: Mode, left_for: float) -> Optional[str]:
    """What is typed on the terminal `fd` and not yet read, in hex, up to `left_for` seconds of
    silence; None once it has hung up."""
    waiting = list(own_mode)
    waiting[3] &= ~(termios.ICANON | termios.ECHO)
    waiting[6] = list(own_mode[6])
    waiting[6][termios.VMIN] = 0
    waiting[6][termios.VTIME] = round(left_for * 10)  # tenths of a second
    try:
        os.set_blocking(fd, True)  # as a shell makes it, where the program ran with it non-blocking
        termios.tcsetattr(fd, termios.TCSANOW, waiting)
        left = b""
        while chunk := os.read(fd, 4096):
            left += chunk
        termios.tcsetattr(fd, termios.TCSANOW, own_mode)
    except (OSError, termios.error):
        return None
    return left.hex()
