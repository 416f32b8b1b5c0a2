"""A program on a new pseudo-terminal, run as a shell with job control runs a command, watched and
typed at as a person would. Portable POSIX: no /proc, no stty; process ids come from fork, stops
from waitpid, terminal modes from tcgetattr."""

import json
import os
import pty
import re
import resource
import select
import signal
import termios
import time

from locales import environment, shown_in

LIMIT = 20  # seconds; waiting longer for the screen or for the program means something hangs


def on_terminal(text):
    """`text` as the terminal shows it: its output processing turns LF into CR LF."""
    return text.replace(b"\n", b"\r\n")


class Terminal:
    """A pseudo-terminal whose other side runs `child(env)`, a function that ends by exec or exit,
    with `locale` in force; the pseudo-terminal is that process's controlling terminal."""

    def __init__(self, child, locale):
        env = environment(locale)
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                child(env)
            finally:
                os._exit(127)
        self.screen = b""
        self.expected_screen = on_terminal(shown_in(locale))  # the program's eight lines there

    def wait_for_the_key_wait(self):
        """Until the program's eight lines are on the screen and the terminal is in its key mode."""
        self.read_until(self.expected_screen)
        self.wait_for(self.in_key_mode, "the program's key mode")

    def read_until(self, wanted):
        if not isinstance(wanted, re.Pattern):
            wanted = re.compile(re.escape(wanted))
        deadline = time.monotonic() + LIMIT
        while not wanted.search(self.screen):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"never on the screen: {wanted!r}; the screen: {self.screen!r}")
            if select.select([self.master], [], [], left)[0]:
                chunk = self.read_screen()
                if not chunk:
                    raise AssertionError(f"ended before {wanted!r}; the screen: {self.screen!r}")

    def read_screen(self):
        """What the terminal has shown since the last read; empty once its other side has gone."""
        try:
            chunk = os.read(self.master, 4096)
        except OSError:
            chunk = b""
        self.screen += chunk
        return chunk

    @staticmethod
    def wait_for(condition, what):
        deadline = time.monotonic() + LIMIT
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"never reached {what}")
            time.sleep(0.01)

    def mode(self):
        return termios.tcgetattr(self.master)

    def in_key_mode(self):
        return not self.mode()[3] & termios.ECHO

    def type(self, *pieces, pause=0.0):
        for piece in pieces:
            os.write(self.master, piece)
            time.sleep(pause)

    def hang_up(self):
        """Closes the terminal's master side, as a terminal emulator that is closed does."""
        os.close(self.master)
        self.master = None

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except OSError:
            pass
        if self.master is not None:
            os.close(self.master)
            self.master = None


class Session(Terminal):
    """`command` (the program alone, by default) on a new pseudo-terminal, run as a shell with job
    control runs it: in a process group of its own, the terminal's foreground group, while the
    shell stays. The shell reports what becomes of the program through a pipe, not on the screen,
    so the screen is the program's alone; like most shells it puts its own mode back when the
    program stops, unless `mode_put_back_at_a_stop` is false. `ignored` are signals the program is
    started to ignore; `before_exec` runs in the program's process before it starts;
    `typed_at_once` reaches the terminal before the program has started; what is typed after the
    program has ended is taken as left for the shell until `left_for` seconds pass without a byte.
    Unless `typed_at_once` is given, the program is waiting for its key once the constructor
    returns."""

    def __init__(self, program, locale="C.UTF-8", command=None, ignored=(), before_exec=None, typed_at_once=b"",
                 mode_put_back_at_a_stop=True, left_for=0.3):
        self._reports, reporting = os.pipe()
        go, going = os.pipe()  # the program starts once what is typed at once is there
        self._pending = b""
        argv = command or [program]

        def shell(env):
            os.close(self._reports)
            os.close(going)
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # a shell sets modes from the background
            signal.signal(signal.SIGHUP, signal.SIG_IGN)  # and tells what a hang-up did to the program
            os.read(go, 1)
            own_mode = termios.tcgetattr(0)
            program_pid = os.fork()
            if program_pid == 0:
                os.setpgid(0, 0)
                os.tcsetpgrp(0, os.getpgrp())
                # As a shell starts a command: default actions, but for what it was asked to ignore.
                # (Python itself ignores SIGPIPE and SIGXFSZ.)
                for number in (signal.SIGTTOU, signal.SIGHUP, signal.SIGPIPE, signal.SIGXFSZ):
                    signal.signal(number, signal.SIG_DFL)
                for number in ignored:
                    signal.signal(number, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # no core files from the checks
                if before_exec:
                    before_exec()
                os.execve(argv[0], argv, env)
            try:
                os.setpgid(program_pid, program_pid)
            except OSError:
                pass  # the program has set it itself, and may have started already
            report = lambda **what: os.write(reporting, (json.dumps(what) + "\n").encode())  # noqa: E731
            report(pid=program_pid)
            while True:
                _, status = os.waitpid(program_pid, os.WUNTRACED | os.WCONTINUED)
                if os.WIFSTOPPED(status):
                    if mode_put_back_at_a_stop:  # as shells do
                        termios.tcsetattr(0, termios.TCSADRAIN, own_mode)
                    report(stopped=os.WSTOPSIG(status))
                elif os.WIFCONTINUED(status):
                    report(continued=True)
                else:
                    break
            try:
                os.tcsetpgrp(0, os.getpgrp())  # the terminal is the shell's again
                mode_kept = termios.tcgetattr(0) == own_mode
            except (OSError, termios.error):
                mode_kept = None  # the terminal has hung up
            if os.WIFSIGNALED(status):
                report(signalled=os.WTERMSIG(status), mode_kept=mode_kept)
            else:
                report(exited=os.WEXITSTATUS(status), mode_kept=mode_kept)
            report(left=input_left_on(0, own_mode, left_for))
            os._exit(0)

        super().__init__(shell, locale)
        os.close(reporting)
        os.close(go)
        self.type(typed_at_once)
        os.write(going, b"!")
        os.close(going)
        try:
            self.program = self.expect_report("pid")["pid"]
            if not typed_at_once:
                self.wait_for_the_key_wait()
        except BaseException:
            self.kill()  # nothing left running when a check fails
            raise

    def next_report(self, timeout=LIMIT):
        """The shell's next report, as a dict; None where none comes within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._reports], [], [], left)[0]:
                return None
            chunk = os.read(self._reports, 4096)
            if not chunk:
                raise AssertionError(f"the shell ended without a report; the screen: {self.screen!r}")
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        return json.loads(line)

    def expect_report(self, key):
        report = self.next_report()
        if report is None or key not in report:
            raise AssertionError(f"expected a report of {key!r}, got {report!r}; the screen: {self.screen!r}")
        return report

    def finish(self):
        """Lets the program end and the shell take the terminal back. Gives how the program ended
        ("exited" or "signalled", and "mode_kept"), the input it "left" for the shell, and the
        "screen" it wrote."""
        result = self.next_report()
        while result is not None and ("stopped" in result or "continued" in result):
            result = self.next_report()
        if result is None:
            raise AssertionError(f"the program has not ended; the screen: {self.screen!r}")
        result.update(self.expect_report("left"))
        result["left"] = bytes.fromhex(result["left"]) if result["left"] is not None else None
        if self.master is not None:
            while self.read_screen():
                pass
        os.waitpid(self.pid, 0)
        self.pid = None
        result["screen"] = self.screen
        return result

    def kill(self):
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
        if self._reports is not None:
            os.close(self._reports)
            self._reports = None


def input_left_on(fd, own_mode, left_for):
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
