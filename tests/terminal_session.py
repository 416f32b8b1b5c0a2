"""A program on a new pseudo-terminal, watched and typed at as a person would."""

import os
import pty
import re
import select
import signal
import termios
import time

from locales import environment, shown_in

LIMIT = 20  # seconds; waiting longer for the screen means something hangs


class Terminal:
    """A pseudo-terminal whose other side runs `child(env)`, a function that ends by exec, with
    `locale` in force; the pseudo-terminal is that process's controlling terminal."""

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
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:  # the terminal's other side has gone
                    chunk = b""
                if not chunk:
                    raise AssertionError(f"ended before {wanted!r}; the screen: {self.screen!r}")
                self.screen += chunk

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

    def child_pid(self):
        """The one child of the process on the terminal (the program, where that is a shell)."""
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as stat:
                        fields = stat.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(fields[1]) == self.pid:
                    return int(entry)
        raise AssertionError("the program is not running")

    @staticmethod
    def state(pid):
        """The process's state as /proc gives it: "S" sleeping, "T" stopped, and so on."""
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except OSError:
            pass
        try:
            os.close(self.master)
        except OSError:
            pass


# Prints the terminal's mode before and after the program, the program's status, and whatever
# input is left on the terminal for the shell once the program has ended. `before_program` is
# shell text run first.
SCRIPT = r"""
stty -g
{before_program}"$0"
echo "status=$?"
stty -g
stty -icanon min 0 time 3
echo "left=$(od -An -tx1 | tr -d ' \n')."
"""


def on_terminal(text):
    """`text` as the terminal shows it: its output processing turns LF into CR LF."""
    return text.replace(b"\n", b"\r\n")


class Session(Terminal):
    """The program run by the script above on a new pseudo-terminal, waiting for its key once the
    constructor returns. `typed_at_once` reaches the terminal before the program has started."""

    def __init__(self, program, locale="C.UTF-8", before_program="", typed_at_once=b""):
        script = SCRIPT.format(before_program=before_program)
        super().__init__(lambda env: os.execvpe("sh", ["sh", "-c", script, program], env), locale)
        if typed_at_once:
            self.type(typed_at_once)
            return
        self.wait_for_the_key_wait()

    def finish(self):
        """Lets the script run to its end; gives what it printed."""
        self.read_until(re.compile(rb"left=[0-9a-f]*\."))
        _, status = os.waitpid(self.pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0, self.screen
        return self.screen


def parse(screen):
    """The script's output: mode before, the program's screen, status, mode after, input left."""
    match = re.fullmatch(
        rb"(?P<before>[0-9a-f:]+)\r\n(?P<program>.*)status=(?P<status>\d+)\r\n"
        rb"(?P<after>[0-9a-f:]+)\r\nleft=(?P<left>[0-9a-f]*)\.\r\n", screen, re.S)
    assert match, screen
    return match
