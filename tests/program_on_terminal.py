"""owner_demo on a pseudo-terminal, as a person runs it: the screen, the wait, the keys, the
terminal's mode afterwards.

The program runs inside a small shell script on the terminal, which prints the terminal's mode
before and after the program, the program's status, and whatever input is left on the terminal for
the shell once the program has ended.
"""

import os
import pty
import re
import select
import signal
import sys
import termios
import time
import unittest

from expected_output import EXPECTED

PROGRAM = sys.argv.pop(1)  # the program under test, then unittest's own arguments
LIMIT = 20  # seconds; waiting longer for the screen means something hangs

SCRIPT = r"""
stty -g
"$0"
echo "status=$?"
stty -g
stty -icanon min 0 time 3
echo "left=$(od -An -tx1 | tr -d ' \n')."
"""

SCREEN = EXPECTED.replace(b"\n", b"\r\n")  # the terminal's output processing turns LF into CR LF


class Session:
    """The script above on a new pseudo-terminal, with the program waiting for its key."""

    def __init__(self):
        self.pid, self.terminal = pty.fork()
        if self.pid == 0:
            os.execvp("sh", ["sh", "-c", SCRIPT, PROGRAM])
        self.screen = b""
        self.read_until(SCREEN)
        self.wait_for(lambda: not self.mode_shows_echo(), "the program's key mode")

    def read_until(self, wanted):
        if not isinstance(wanted, re.Pattern):
            wanted = re.compile(re.escape(wanted))
        deadline = time.monotonic() + LIMIT
        while not wanted.search(self.screen):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"never on the screen: {wanted!r}; the screen: {self.screen!r}")
            if select.select([self.terminal], [], [], left)[0]:
                try:
                    chunk = os.read(self.terminal, 4096)
                except OSError:  # the terminal's other side has gone
                    chunk = b""
                if not chunk:
                    raise AssertionError(f"ended before {wanted!r}; the screen: {self.screen!r}")
                self.screen += chunk

    def wait_for(self, condition, what):
        deadline = time.monotonic() + LIMIT
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"never reached {what}")
            time.sleep(0.01)

    def mode_shows_echo(self):
        return bool(termios.tcgetattr(self.terminal)[3] & termios.ECHO)

    def program_pid(self):
        """The program, the one child of the script's shell."""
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

    def type(self, *pieces, pause=0.0):
        for piece in pieces:
            os.write(self.terminal, piece)
            time.sleep(pause)

    def finish(self):
        """Lets the script run to its end; gives what it printed after the program's own lines."""
        self.read_until(re.compile(rb"left=[0-9a-f]*\."))
        _, status = os.waitpid(self.pid, 0)
        os.close(self.terminal)
        assert os.waitstatus_to_exitcode(status) == 0, self.screen
        return self.screen

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except OSError:
            pass


def parse(screen):
    """The script's output: mode before, the program's screen, status, mode after, input left."""
    match = re.fullmatch(
        rb"(?P<before>[0-9a-f:]+)\r\n(?P<program>.*)status=(?P<status>\d+)\r\n"
        rb"(?P<after>[0-9a-f:]+)\r\nleft=(?P<left>[0-9a-f]*)\.\r\n", screen, re.S)
    assert match, screen
    return match


class OnTerminal(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.kill)

    def test_shows_everything_and_waits_without_echo_until_a_key(self):
        time.sleep(1)
        self.assertEqual(os.waitpid(self.session.pid, os.WNOHANG), (0, 0), "the program ended by itself")
        self.assertNotIn(b"status=", self.session.screen)
        lflag = termios.tcgetattr(self.session.terminal)[3]
        self.assertEqual(lflag & (termios.ICANON | termios.ECHO | termios.ISIG), 0)

        self.session.type(b"x")
        result = parse(self.session.finish())
        self.assertEqual(result["program"], SCREEN, "the key is echoed, or something else is written")
        self.assertEqual(result["status"], b"0")
        self.assertEqual(result["after"], result["before"])
        self.assertEqual(result["left"], b"")


class Keys(unittest.TestCase):
    KEYS = {
        "letter": [b"x"],
        "Enter": [b"\r"],
        "Ctrl-C": [b"\x03"],
        "Ctrl-Z": [b"\x1a"],
        "Ctrl-\\": [b"\x1c"],
        "Ctrl-D": [b"\x04"],
        "Ctrl-S": [b"\x13"],
        "Ctrl-V": [b"\x16"],
        "Esc": [b"\x1b"],
        "arrow up": [b"\x1b[A"],
        "F5": [b"\x1b[15~"],
        "Ctrl-arrow": [b"\x1b[1;5C"],
        "F1 (SS3)": [b"\x1bOP"],
        "F1 (Linux console)": [b"\x1b[[A"],
        "Alt-x": [b"\x1bx"],
        "Cyrillic letter in UTF-8": ["я".encode()],
        "emoji in UTF-8": ["\U0001F600".encode()],
        "arrow that comes apart": [b"\x1b", b"[", b"B"],
        "letter that comes apart": [b"\xd1", b"\x8f"],
    }

    def test_any_key_ends_it_whole_and_leaves_the_terminal_as_it_was(self):
        for name, pieces in self.KEYS.items():
            with self.subTest(name):
                session = Session()
                self.addCleanup(session.kill)
                session.type(*pieces, pause=0.01)  # well within the program's wait for the rest of a key
                result = parse(session.finish())
                self.assertEqual(result["status"], b"0")
                self.assertEqual(result["program"], SCREEN)
                self.assertEqual(result["left"], b"", "bytes of the key left for the shell")
                self.assertEqual(result["after"], result["before"])

    def test_only_one_keystroke_is_taken(self):
        for name, typed, left in (("two letters", b"ab", b"62"), ("arrow, then letter", b"\x1b[Az", b"7a")):
            with self.subTest(name):
                session = Session()
                self.addCleanup(session.kill)
                session.type(typed)
                result = parse(session.finish())
                self.assertEqual(result["status"], b"0")
                self.assertEqual(result["left"], left)


class Signals(unittest.TestCase):
    def test_a_signal_while_waiting_ends_it_and_restores_the_mode(self):
        for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGINT):
            with self.subTest(signal.Signals(signal_number).name):
                session = Session()
                self.addCleanup(session.kill)
                os.kill(session.program_pid(), signal_number)
                result = parse(session.finish())
                self.assertEqual(result["status"], str(128 + signal_number).encode(), "not ended by the signal")
                self.assertEqual(result["after"], result["before"])


if __name__ == "__main__":
    unittest.main()
