"""owner_demo on a pseudo-terminal, as a person runs it: the screen, the wait, the keys, the
terminal's mode afterwards, and how it takes signals, stops, hang-ups and non-blocking input.
With VALGRIND set in the environment, also a whole run on the terminal under memcheck."""

import fcntl
import os
import signal
import sys
import tempfile
import termios
import time
import unittest

from expected_output import EXPECTED
from locales import missing
from terminal_session import LIMIT, Session, Terminal
from under_memcheck import SKIP, memcheck_command, verdict

PROGRAM = sys.argv.pop(1)  # the program under test, then unittest's own arguments

# Every signal whose default action ends a process and which a process can catch, of those this
# system has.
DEADLY_SIGNALS = [getattr(signal, name) for name in (
    "SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGUSR1",
    "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGXCPU", "SIGXFSZ", "SIGVTALRM",
    "SIGPROF", "SIGSYS", "SIGPOLL", "SIGPWR", "SIGSTKFLT", "SIGEMT", "SIGLOST", "SIGRTMIN", "SIGRTMAX")
    if hasattr(signal, name)]


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"


class OnTerminal(unittest.TestCase):
    def test_shows_everything_and_waits_without_echo_until_a_key(self):
        session = Session(PROGRAM)
        self.addCleanup(session.kill)
        self.assertIsNone(session.next_report(timeout=1), "the program ended by itself")
        iflag, lflag = session.mode()[0], session.mode()[3]
        self.assertEqual(lflag & (termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN), 0)
        self.assertEqual(iflag & termios.IXON, 0)

        session.type(b"x")
        result = session.finish()
        self.assertEqual(result["screen"], session.expected_screen, "the key is echoed, or something else is written")
        self.assertEqual(result["exited"], 0)
        self.assertTrue(result["mode_kept"], "the terminal's mode is not put back")
        self.assertEqual(result["left"], b"")

    def test_a_key_typed_before_the_wait_is_the_key(self):
        session = Session(PROGRAM, typed_at_once=b"x")
        self.addCleanup(session.kill)
        result = session.finish()  # times out where the key was thrown away
        self.assertEqual(result["exited"], 0)
        self.assertTrue(result["screen"].endswith(session.expected_screen), result["screen"])
        self.assertEqual(result["left"], b"")

    def test_still_waits_when_standard_input_is_non_blocking(self):
        def non_blocking():
            fcntl.fcntl(0, fcntl.F_SETFL, fcntl.fcntl(0, fcntl.F_GETFL) | os.O_NONBLOCK)

        session = Session(PROGRAM, before_exec=non_blocking)
        self.addCleanup(session.kill)
        self.assertIsNone(session.next_report(timeout=1), "ended without a key")
        session.type(b"\x1b[", b"A", pause=0.02)  # a key whose rest comes late is still taken whole
        result = session.finish()
        self.assertEqual((result["exited"], result["left"]), (0, b""))

    def test_output_the_terminal_refuses_gives_status_1_and_says_so(self):
        """The terminal refuses every write of a background process group that no shell looks
        after (orphaned) once the terminal is set to stop background output (TOSTOP); it is still
        a terminal. The program runs there under sh, which reports its status."""
        for locale in ("C", "ru_RU.KOI8-R"):  # converted to UTF-8 and to a single-byte set
            with self.subTest(locale):
                if missing(locale):
                    self.skipTest(missing(locale))
                said, saying = os.pipe()
                status_read, status_written = os.pipe()

                def orphaned_program(env):
                    mode = termios.tcgetattr(1)
                    mode[3] |= termios.TOSTOP
                    termios.tcsetattr(1, termios.TCSANOW, mode)
                    group_leader = os.fork()
                    if group_leader == 0:
                        os.setpgid(0, 0)
                        if os.fork() == 0:
                            while os.getppid() == group_leader:  # orphaned once its parent has gone
                                time.sleep(0.01)
                            os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
                            os.dup2(saying, 2)
                            os.dup2(status_written, 3)
                            os.execve("/bin/sh", ["sh", "-c", '"$0"; echo $? >&3', PROGRAM], env)
                        os._exit(0)
                    os.close(saying)
                    os.close(status_written)
                    os.waitpid(group_leader, 0)
                    time.sleep(LIMIT)  # the session's leader stays, or the terminal stops being theirs

                terminal = Terminal(orphaned_program, locale)
                self.addCleanup(terminal.kill)
                os.close(saying)
                os.close(status_written)
                with os.fdopen(said, "rb") as messages, os.fdopen(status_read, "rb") as status:
                    self.assertEqual(messages.read(), b"owner_demo: writing standard output failed\n")
                    self.assertEqual(status.read(), b"1\n")

    def test_output_into_a_file_is_the_866_bytes_while_the_key_comes_from_the_terminal(self):
        """As `owner_demo > file` in an interactive shell: only standard output decides."""
        with tempfile.TemporaryDirectory() as folder:
            written = os.path.join(folder, "out")
            command = ["/bin/sh", "-c", 'exec "$0" > "$1"', PROGRAM, written]
            session = Session(PROGRAM, command=command, typed_at_once=b"x")
            self.addCleanup(session.kill)
            result = session.finish()
            with open(written, "rb") as out:
                self.assertEqual(out.read(), EXPECTED)
        self.assertEqual((result["exited"], result["left"]), (0, b""))

    def test_the_character_set_is_the_one_the_locale_variables_give(self):
        """LC_ALL, then LC_CTYPE, then LANG, the first set and not empty, as setlocale reads them."""
        cases = (
            ("LC_CTYPE over LANG", (("LANG", "ru_RU.UTF-8"), ("LC_CTYPE", "ru_RU.KOI8-R"))),
            ("LC_ALL over LC_CTYPE", (("LC_CTYPE", "ru_RU.UTF-8"), ("LC_ALL", "ru_RU.KOI8-R"))),
            ("LANG alone", (("LANG", "ru_RU.KOI8-R"),)),
            ("an empty LC_ALL", (("LC_ALL", ""), ("LC_CTYPE", "ru_RU.KOI8-R"), ("LANG", "ru_RU.UTF-8"))),
        )
        for name, variables in cases:
            with self.subTest(name):
                if missing(variables):
                    self.skipTest(missing(variables))
                session = Session(PROGRAM, variables)
                self.addCleanup(session.kill)
                session.type(b"x")
                result = session.finish()
                self.assertEqual((result["exited"], result["screen"]), (0, session.expected_screen))

    @unittest.skipUnless(os.environ.get("VALGRIND"), "no VALGRIND given")
    def test_under_memcheck_no_error_and_no_leak(self):
        """On a terminal the program's output goes through a converting buffer and an iconv
        descriptor, which a run through a pipe never makes."""
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "memcheck.log")
            command = memcheck_command(os.environ["VALGRIND"], PROGRAM, log_file=log)
            # The key typed at once, so that a valgrind that cannot start the program is told apart.
            session = Session(PROGRAM, "C.UTF-8", command=command, typed_at_once=b"x")
            self.addCleanup(session.kill)
            result = session.finish()
            with open(log, errors="replace") as report:
                code, reason = verdict(result.get("exited"), report.read())
        if code == SKIP:
            self.skipTest(reason)
        self.assertEqual(code, 0, reason)
        self.assertTrue(result["screen"].endswith(session.expected_screen), result["screen"])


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
        "Alt-Up (rxvt)": [b"\x1b\x1b[A"],
        "Cyrillic letter in UTF-8": ["я".encode()],
        "emoji in UTF-8": ["\U0001F600".encode()],
        "arrow that comes apart": [b"\x1b", b"[", b"B"],
        "letter that comes apart": [b"\xd1", b"\x8f"],
    }

    def test_any_key_ends_it_whole_and_leaves_the_terminal_as_it_was(self):
        for name, pieces in self.KEYS.items():
            with self.subTest(name):
                session = Session(PROGRAM)
                self.addCleanup(session.kill)
                session.type(*pieces, pause=0.01)  # well within the program's wait for the rest of a key
                result = session.finish()
                self.assertEqual(result["exited"], 0)
                self.assertEqual(result["screen"], session.expected_screen)
                self.assertEqual(result["left"], b"", "bytes of the key left for the shell")
                self.assertTrue(result["mode_kept"])

    def test_only_one_keystroke_is_taken(self):
        """A key is what the terminal's character set makes it; what follows is the shell's."""
        cases = (
            ("two letters", "C.UTF-8", b"ab", b"b"),
            ("arrow, then letter", "C.UTF-8", b"\x1b[Az", b"z"),
            ("function key with parameters, then letter", "C.UTF-8", b"\x1b[15~x", b"x"),
            # A locale that names no character set is a UTF-8 terminal's.
            ("UTF-8 letter, then letter, no locale set", None, "я".encode() + b"z", b"z"),
            ("UTF-8 letter, then letter, in C", "C", "я".encode() + b"z", b"z"),
            # In a single-byte set a Cyrillic letter is one byte, not the lead of a longer character.
            ("KOI8-R letter, then letter", "ru_RU.KOI8-R", "я".encode("koi8-r") + b"z", b"z"),
            # GB18030 has characters of two bytes and of four.
            ("GB18030 letter, then letter", "zh_CN.GB18030", "я".encode("gb18030") + b"z", b"z"),
            ("GB18030 four-byte character, then letter", "zh_CN.GB18030", "€".encode("gb18030") + b"z", b"z"),
            ("SS3 function key, then letter", "C.UTF-8", b"\x1bOPz", b"z"),
        )
        for name, locale, typed, left in cases:
            with self.subTest(name):
                if missing(locale):
                    self.skipTest(missing(locale))
                session = Session(PROGRAM, locale)
                self.addCleanup(session.kill)
                session.type(typed)
                result = session.finish()
                self.assertEqual((result["exited"], result["left"]), (0, left))

    def test_what_comes_well_after_the_wait_for_a_keys_rest_is_typed_after_it(self):
        """Esc alone is told apart by the silence after it; a byte half a second later is the shell's."""
        cases = (("Esc, then a letter", b"\x1b", b"x"), ("an arrow's start, then its end", b"\x1b[", b"A"))
        for name, start, later in cases:
            with self.subTest(name):
                session = Session(PROGRAM, left_for=2)
                self.addCleanup(session.kill)
                session.type(start, later, pause=0.5)
                result = session.finish()
                self.assertEqual((result["exited"], result["left"]), (0, later))


class Signals(unittest.TestCase):
    def test_a_deadly_signal_ends_it_by_that_signal_with_the_terminal_put_back(self):
        for number in DEADLY_SIGNALS:
            with self.subTest(signal_name(number)):
                session = Session(PROGRAM)
                self.addCleanup(session.kill)
                os.kill(session.program, number)
                result = session.finish()
                self.assertEqual(result.get("signalled"), number, f"not ended by the signal: {result}")
                self.assertTrue(result["mode_kept"], "the terminal is left in the program's mode")

    def test_a_signal_it_was_started_to_ignore_stays_ignored(self):
        for number in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGUSR1):
            with self.subTest(signal_name(number)):
                session = Session(PROGRAM, ignored=[number])  # as nohup, or a shell's trap '' starts it
                self.addCleanup(session.kill)
                os.kill(session.program, number)
                self.assertIsNone(session.next_report(timeout=0.5), "ended by a signal it was to ignore")
                self.assertTrue(session.in_key_mode(), "no longer waiting for the key")
                session.type(b"x")
                self.assertEqual(session.finish()["exited"], 0)

    def test_stopped_it_gives_the_terminal_back_and_continued_it_waits_on(self):
        cases = (
            # A stop it sees: the program itself puts the terminal's own mode back.
            ("SIGTSTP", signal.SIGTSTP, False),
            # A stop it cannot see, after which the shell puts its own mode back.
            ("SIGSTOP", signal.SIGSTOP, True),
        )
        for name, stop, shell_puts_mode_back in cases:
            with self.subTest(name):
                session = Session(PROGRAM, mode_put_back_at_a_stop=shell_puts_mode_back)
                self.addCleanup(session.kill)
                key_mode = session.mode()
                for _ in range(2):  # a stop, and another after it
                    os.kill(session.program, stop)
                    self.assertEqual(session.expect_report("stopped")["stopped"], stop)
                    self.assertFalse(session.in_key_mode(), "stopped, but the terminal is left in key mode")

                    os.kill(session.program, signal.SIGCONT)
                    session.expect_report("continued")
                    session.wait_for(session.in_key_mode, "the key mode again")
                    self.assertEqual(session.mode(), key_mode)
                session.type(b"x")  # one key, no Enter
                result = session.finish()
                self.assertEqual(result["exited"], 0)
                self.assertTrue(result["mode_kept"])

    def test_a_hang_up_in_the_middle_of_a_key_ends_it_when_hang_ups_are_ignored(self):
        session = Session(PROGRAM, ignored=[signal.SIGHUP])
        self.addCleanup(session.kill)
        session.type(b"\x1b[", pause=0.03)  # the start of a key; its rest would be due in 0.1 s
        session.hang_up()
        result = session.finish()  # never, where the program goes on reading a terminal that has gone
        self.assertEqual(result.get("exited"), 0, result)


if __name__ == "__main__":
    unittest.main()
