"""owner_demo on a pseudo-terminal, as a person runs it: the screen, the wait, the keys, the
terminal's mode afterwards, and how it takes signals, stops and non-blocking input."""

import fcntl
import os
import signal
import sys
import termios
import time
import unittest

from locales import character_set
from terminal_session import LIMIT, Session, Terminal, parse

PROGRAM = sys.argv.pop(1)  # the program under test, then unittest's own arguments


class OnTerminal(unittest.TestCase):
    def test_shows_everything_and_waits_without_echo_until_a_key(self):
        session = Session(PROGRAM)
        self.addCleanup(session.kill)
        time.sleep(1)
        self.assertEqual(os.waitpid(session.pid, os.WNOHANG), (0, 0), "the program ended by itself")
        self.assertNotIn(b"status=", session.screen)
        lflag = session.mode()[3]
        self.assertEqual(lflag & (termios.ICANON | termios.ECHO | termios.ISIG), 0)

        session.type(b"x")
        result = parse(session.finish())
        self.assertEqual(result["program"], session.expected_screen, "the key is echoed, or something else is written")
        self.assertEqual(result["status"], b"0")
        self.assertEqual(result["after"], result["before"])
        self.assertEqual(result["left"], b"")

    def test_a_key_typed_before_the_wait_is_the_key(self):
        session = Session(PROGRAM, typed_at_once=b"x")
        self.addCleanup(session.kill)
        screen = session.finish()  # times out where the key was thrown away
        self.assertIn(session.expected_screen + b"status=0\r\n", screen)
        self.assertRegex(screen, rb"left=\.\r\n$")

    def test_still_waits_when_standard_input_is_non_blocking(self):
        def non_blocking_program(env):
            fcntl.fcntl(0, fcntl.F_SETFL, fcntl.fcntl(0, fcntl.F_GETFL) | os.O_NONBLOCK)
            os.execve(PROGRAM, [PROGRAM], env)

        terminal = Terminal(non_blocking_program, "C.UTF-8")
        self.addCleanup(terminal.kill)
        terminal.wait_for_the_key_wait()
        time.sleep(1)
        self.assertEqual(os.waitpid(terminal.pid, os.WNOHANG), (0, 0), "ended without a key")
        terminal.type(b"x")
        _, status = os.waitpid(terminal.pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)

    def test_output_the_terminal_refuses_gives_status_1_and_says_so(self):
        """The terminal refuses every write of a background process group that no shell looks
        after (orphaned) once the terminal is set to stop background output (TOSTOP); it is still
        a terminal. The program runs there under sh, which reports its status."""
        for locale in ("C", "C.UTF-8"):  # the bytes as they are, and converted
            with self.subTest(locale):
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
                result = parse(session.finish())
                self.assertEqual(result["status"], b"0")
                self.assertEqual(result["program"], session.expected_screen)
                self.assertEqual(result["left"], b"", "bytes of the key left for the shell")
                self.assertEqual(result["after"], result["before"])

    def test_only_one_keystroke_is_taken(self):
        cases = (
            ("two letters", "C.UTF-8", b"ab", b"62"),
            ("arrow, then letter", "C.UTF-8", b"\x1b[Az", b"7a"),
            # In a single-byte set a Cyrillic letter is one byte, not the lead of a longer character.
            ("KOI8-R letter, then letter", "ru_RU.KOI8-R", "я".encode("koi8-r") + b"z", b"7a"),
        )
        for name, locale, typed, left in cases:
            with self.subTest(name):
                if character_set(locale) is None:
                    self.skipTest(f"locale {locale} is not installed")
                session = Session(PROGRAM, locale)
                self.addCleanup(session.kill)
                session.type(typed)
                result = parse(session.finish())
                self.assertEqual(result["status"], b"0")
                self.assertEqual(result["left"], left)


class Signals(unittest.TestCase):
    def test_a_signal_while_waiting_ends_it_and_restores_the_mode(self):
        for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGINT):
            with self.subTest(signal.Signals(signal_number).name):
                session = Session(PROGRAM)
                self.addCleanup(session.kill)
                os.kill(session.child_pid(), signal_number)
                result = parse(session.finish())
                self.assertEqual(result["status"], str(128 + signal_number).encode(), "not ended by the signal")
                self.assertEqual(result["after"], result["before"])

    def test_an_ignored_hang_up_stays_ignored(self):
        session = Session(PROGRAM, before_program="trap '' HUP\n")  # as nohup starts it
        self.addCleanup(session.kill)
        os.kill(session.child_pid(), signal.SIGHUP)
        time.sleep(0.5)
        self.assertNotIn(b"status=", session.screen)
        self.assertTrue(session.in_key_mode(), "no longer waiting for the key")
        session.type(b"x")
        result = parse(session.finish())
        self.assertEqual(result["status"], b"0")

    def test_stopped_from_outside_it_gives_the_terminal_back_and_continues(self):
        def job_control_shell(env):
            # As a shell with job control runs a command: in a process group of its own, which is
            # the terminal's foreground group. The shell stays, so the group is not orphaned.
            program = os.fork()
            if program == 0:
                os.setpgid(0, 0)
                signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                os.tcsetpgrp(0, os.getpgrp())
                signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                os.execve(PROGRAM, [PROGRAM], env)
            _, status = os.waitpid(program, 0)
            os.write(1, f"status={os.waitstatus_to_exitcode(status)}\n".encode())

        terminal = Terminal(job_control_shell, "C.UTF-8")
        self.addCleanup(terminal.kill)
        own_mode = terminal.mode()
        terminal.wait_for_the_key_wait()
        key_mode = terminal.mode()
        program = terminal.child_pid()

        os.kill(program, signal.SIGTSTP)
        terminal.wait_for(lambda: terminal.state(program) == "T", "a stop")
        self.assertEqual(terminal.mode(), own_mode, "stopped, but the terminal is left in key mode")

        os.kill(program, signal.SIGCONT)
        terminal.wait_for(terminal.in_key_mode, "the key mode again")
        self.assertEqual(terminal.mode(), key_mode)
        terminal.type(b"x")
        terminal.read_until(b"status=0\r\n")
        self.assertEqual(terminal.mode(), own_mode)


if __name__ == "__main__":
    unittest.main()
