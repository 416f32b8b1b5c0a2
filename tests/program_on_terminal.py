"""owner_demo on a pseudo-terminal, as a person runs it: the screen, the wait, the keys, the
terminal's mode afterwards, and how it takes signals, stops, hang-ups and non-blocking input.
With VALGRIND set in the environment, also a whole run on the terminal under memcheck; CMake sets it,
or OWNER_DEMO_NO_MEMCHECK, why the build is not to run under memcheck."""

import fcntl
import os
import select
import shutil
import signal
import sys
import tempfile
import termios
import time
import unittest
from typing import Dict, Optional, Tuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from expected_output import EXPECTED, failure_message
from locales import KOI8_R, NOT_INSTALLED_UTF8, UTF8, WINDOWS_1251, Locale, lc_all, missing, shown_in
from program_under_test import LIMIT, SKIP, ByDesign, reason_of, skip_where, take_program_command
from terminal_session import Session, ShellOptions, Terminal, on_terminal
from under_memcheck import memcheck_command, verdict

PROGRAM = take_program_command()  # the program under test (through an emulator, in a cross build)
# A stand-in for the program with one fault, for the verdicts' controls.
STAND_IN = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in.py")]


def real_time_signal(name: str) -> Optional[int]:
    """SIGRTMIN's or SIGRTMAX's number as the program's C library has it, which need not be this
    Python's: musl keeps the first three for itself (its SIGRTMIN is 35, glibc's 34). CMake tells
    it, as the library told it (c_library_facts.cpp)."""
    told = os.environ.get(f"OWNER_DEMO_{name}")
    return int(told) if told else getattr(signal, name, None)


SIGRTMIN, SIGRTMAX = real_time_signal("SIGRTMIN"), real_time_signal("SIGRTMAX")


# Every signal whose default action ends a process and which a process can catch, of those this
# system has; of the real-time signals, both ends and one between them.
DEADLY_SIGNALS = [getattr(signal, name) for name in (
    "SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGUSR1",
    "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGXCPU", "SIGXFSZ", "SIGVTALRM",
    "SIGPROF", "SIGSYS", "SIGPOLL", "SIGPWR", "SIGSTKFLT", "SIGEMT", "SIGLOST")
    if hasattr(signal, name)]
if SIGRTMIN is not None:
    DEADLY_SIGNALS += [SIGRTMIN, SIGRTMAX, SIGRTMIN + 1]

# A control sequence whose parameters go on and on, longer than any key.
NEVER_A_KEY = b"\x1b[" + b"0123456789" * 3

# How long a check waits with nothing typed, to see that the program waits without spinning.
QUIET_WAIT = 0.5  # seconds


def is_real_time(number: int) -> bool:
    return SIGRTMIN is not None and SIGRTMAX is not None and SIGRTMIN <= number <= SIGRTMAX


def skip_where_the_emulator_maps(test: unittest.TestCase, number: int) -> None:
    """qemu's user-mode emulator keeps some of this machine's real-time signals for itself and gives
    the program others under their numbers: a case that sends one skips under an emulator."""
    skip_where(test, ByDesign("emulator-signals", "the program runs under an emulator, which maps real-time signals")
               if is_real_time(number) and len(PROGRAM) > 1 else None)


def signal_name(number: int) -> str:
    if SIGRTMIN is not None and is_real_time(number):
        return {SIGRTMIN: "SIGRTMIN", SIGRTMAX: "SIGRTMAX"}.get(number, f"SIGRTMIN+{number - SIGRTMIN}")
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"


class OnTerminal(unittest.TestCase):
    def test_shows_everything_and_waits_without_echo_until_a_key(self) -> None:
        session = Session(PROGRAM)
        self.addCleanup(session.kill)
        self.assertIsNone(session.next_report(timeout=1), "the program ended by itself")

        session.type(b"x")
        ending = session.finish()
        self.assertEqual(ending.screen, session.expected_screen, "the key is echoed, or something else is written")
        self.assertEqual(ending.exited, 0)
        self.assertTrue(ending.mode_kept, "the terminal's mode is not put back")
        self.assertEqual(ending.left, b"")

    def test_a_key_typed_before_the_wait_is_the_key(self) -> None:
        session = Session(PROGRAM, typed_at_once=b"x")
        self.addCleanup(session.kill)
        ending = session.finish()  # times out where the key was thrown away
        self.assertEqual(ending.exited, 0)
        self.assertTrue(ending.screen.endswith(session.expected_screen), ending.screen)
        self.assertEqual(ending.left, b"")

    def test_started_in_the_background_it_stops_at_the_terminal_and_fg_lets_it_take_its_key(self) -> None:
        """As `owner_demo &`: its lines still appear, as a terminal that does not stop background
        output shows them; the terminal's mode it may not set, so it stops, as any terminal program
        does, and the terminal stays as it was. `fg` brings it back to wait for its key."""
        session = Session(PROGRAM, shell=ShellOptions(foreground=False))
        self.addCleanup(session.kill)
        self.assertEqual(session.expect_report("stopped")["stopped"], signal.SIGTTOU)
        session.read_until(session.expected_screen)
        self.assertFalse(session.in_key_mode(), "the terminal's mode changed from the background")

        session.bring_to_foreground()
        session.expect_report("continued")
        session.wait_for(session.in_key_mode, "the key mode after fg")
        session.type(b"x")
        ending = session.finish()
        self.assertEqual((ending.exited, ending.left, ending.mode_kept), (0, b"", True))
        self.assertEqual(ending.screen, session.expected_screen)

    def test_still_waits_without_spinning_when_standard_input_is_non_blocking(self) -> None:
        """An earlier program may leave standard input non-blocking: the wait still sleeps, so the
        program's processor time over a quiet wait stays near none."""
        def non_blocking() -> None:
            fcntl.fcntl(0, fcntl.F_SETFL, fcntl.fcntl(0, fcntl.F_GETFL) | os.O_NONBLOCK)

        session = Session(PROGRAM, shell=ShellOptions(before_exec=non_blocking))
        self.addCleanup(session.kill)
        self.assertIsNone(session.next_report(timeout=QUIET_WAIT), "ended without a key")
        session.type(b"\x1b[", b"A", pause=0.02)  # a key whose rest comes late is still taken whole
        ending = session.finish()
        self.assertEqual((ending.exited, ending.left), (0, b""))
        # A program that spins uses about as much processor time as the wait lasts; this allows
        # for the start and the end, which take far less, also under an emulator.
        self.assertLess(ending.cpu_seconds, QUIET_WAIT / 2, "the wait spins instead of sleeping")

    def test_output_the_terminal_refuses_gives_status_1_and_says_why(self) -> None:
        """The terminal refuses every write of a background process group that no shell looks
        after (orphaned) once the terminal is set to stop background output (TOSTOP); it is still
        a terminal. The program runs there under sh, which reports its status. Also once the first
        line has been written: the terminal's output suspended (tcflow), the first write waits,
        past the terminal's check; the terminal is then set to refuse, and its output resumed.
        Each refused write fails with EIO."""
        cases = (  # converted to UTF-8 and to a single-byte set
            ("from the first line, in UTF-8", lc_all("C"), False),
            ("from the first line, in KOI8-R", lc_all(KOI8_R), False),
            ("after the first line, in UTF-8", lc_all("C"), True),
        )
        for name, locale, after_the_first_line in cases:
            with self.subTest(name):
                skip_where(self, missing(locale))
                # How long the first write may take to begin: a run that shows nothing, as the
                # program began it only once the terminal refused, is run again with longer.
                begun_within = 0.1
                while True:
                    said, status, screen = run_where_the_terminal_refuses_output(self, locale, after_the_first_line,
                                                                                 begun_within)
                    if screen or not after_the_first_line or begun_within > LIMIT:
                        break
                    begun_within *= 2
                self.assertEqual((said, status), (failure_message("EIO"), b"1\n"))
                first_line = on_terminal(shown_in(locale)).split(b"\n")[0] + b"\n"
                self.assertEqual(screen, first_line if after_the_first_line else b"")

    def test_output_into_a_file_is_the_866_bytes_while_the_key_comes_from_the_terminal(self) -> None:
        """As `owner_demo > file` in an interactive shell: only standard output decides."""
        with tempfile.TemporaryDirectory() as folder:
            written = os.path.join(folder, "out")
            command = ["/bin/sh", "-c", 'file="$1"; shift; exec "$@" > "$file"', "sh", written, *PROGRAM]
            session = Session(command, typed_at_once=b"x")
            self.addCleanup(session.kill)
            ending = session.finish()
            with open(written, "rb") as out:
                self.assertEqual(out.read(), EXPECTED)
        self.assertEqual((ending.exited, ending.left), (0, b""))

    def test_under_memcheck_no_error_and_no_leak(self) -> None:
        """On a terminal the program's output goes through a converting buffer and an iconv
        descriptor, which a run through a pipe never makes, and it opens locales: the environment's,
        and a UTF-8 one where that names no character set (C, POSIX). memcheck runs the program
        itself, not an emulator."""
        valgrind = os.environ.get("VALGRIND", "")
        no_memcheck = os.environ.get("OWNER_DEMO_NO_MEMCHECK")  # tests/CMakeLists.txt says why
        skip_where(self, reason_of(no_memcheck) if no_memcheck
                   else None if shutil.which(valgrind) else f"valgrind not found ({valgrind or 'no VALGRIND given'})")
        for name in (UTF8, "C", "POSIX"):
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                log = os.path.join(folder, "memcheck.log")
                command = memcheck_command(valgrind, PROGRAM[-1], log_file=log)
                # The key typed at once, so that a valgrind that cannot start the program is told apart.
                session = Session(command, lc_all(name), typed_at_once=b"x")
                self.addCleanup(session.kill)
                ending = session.finish()
                started = os.path.exists(log)  # valgrind opens its log before it starts the program
                report = ""
                if started:
                    with open(log, errors="replace") as memchecks:
                        report = memchecks.read()
                # What valgrind's launcher says when it cannot start goes to the terminal, after the
                # key that the terminal echoed, as nothing had turned its echo off.
                screen = ending.screen.decode(errors="replace").splitlines()
                launcher = [line[line.index("valgrind:"):] for line in screen if "valgrind:" in line]
                if not started:
                    skip_where(self, ByDesign("valgrind-cannot-run", f"valgrind did not start (status {ending.exited}): "
                                              + " ".join(launcher)))
                code, reason = verdict(ending.exited, "\n".join([report, *launcher]))
                skip_where(self, ByDesign("valgrind-cannot-run", reason) if code == SKIP else None)
                self.assertEqual(code, 0, reason)
                self.assertTrue(ending.screen.endswith(session.expected_screen), ending.screen)


def run_where_the_terminal_refuses_output(test: unittest.TestCase, locale: Locale, after_the_first_line: bool,
                                          begun_within: float) -> Tuple[bytes, bytes, bytes]:
    """Runs the program in an orphaned background group on a terminal set to stop background
    output, from the start, or after its first line, which it has begun to write within
    `begun_within` seconds; gives its standard error, its status as sh reports it, and the screen."""
    said_read_end, said_write_end = os.pipe()
    status_read_end, status_write_end = os.pipe()

    def refuse_background_output() -> None:
        mode = termios.tcgetattr(1)
        mode[3] |= termios.TOSTOP
        termios.tcsetattr(1, termios.TCSANOW, mode)

    def orphaned_program(env: Dict[str, str]) -> None:
        if after_the_first_line:
            termios.tcflow(1, termios.TCOOFF)
        else:
            refuse_background_output()
        group_leader = os.fork()
        if group_leader == 0:
            os.setpgid(0, 0)
            if os.fork() == 0:
                while os.getppid() == group_leader:  # orphaned once its parent has gone
                    time.sleep(0.01)
                os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
                os.dup2(said_write_end, 2)
                os.dup2(status_write_end, 3)
                os.execve("/bin/sh", ["sh", "-c", '"$@"; echo $? >&3', "sh", *PROGRAM], env)
            os._exit(0)
        os.close(said_write_end)
        os.close(status_write_end)
        os.waitpid(group_leader, 0)
        if after_the_first_line:
            time.sleep(begun_within)
            refuse_background_output()
            termios.tcflow(1, termios.TCOON)
        time.sleep(LIMIT)  # the session's leader stays, or the terminal stops being theirs

    terminal = Terminal(orphaned_program, locale)
    test.addCleanup(terminal.kill)
    os.close(said_write_end)
    os.close(status_write_end)
    with os.fdopen(said_read_end, "rb") as messages, os.fdopen(status_read_end, "rb") as status:
        said, status_line = messages.read(), status.read()
    while select.select([terminal.master], [], [], 0)[0] and terminal.read_screen():
        pass  # all the program wrote is there, as it has ended
    return said, status_line, terminal.screen


class Keys(unittest.TestCase):
    """What the wait for a key does on a terminal; which bytes make one key in each character set
    the unit tests of the key grammar show."""

    def test_a_key_whose_bytes_come_apart_is_taken_whole(self) -> None:
        for name, pieces in (("arrow", [b"\x1b", b"[", b"B"]), ("UTF-8 letter", [b"\xd1", b"\x8f"])):
            with self.subTest(name):
                session = Session(PROGRAM)
                self.addCleanup(session.kill)
                session.type(*pieces, pause=0.01)  # well within the program's wait for the rest of a key
                ending = session.finish()
                self.assertEqual((ending.exited, ending.left, ending.mode_kept), (0, b"", True))
                self.assertEqual(ending.screen, session.expected_screen)

    def test_only_one_keystroke_is_taken_the_rest_is_left_for_the_shell(self) -> None:
        cases = (
            ("two letters", lc_all(UTF8), b"ab", b"b"),
            ("arrow, then letter", lc_all(UTF8), b"\x1b[Az", b"z"),
            # Longer keys, which the wait must not cut short: Delete, Ctrl-Up, and a mouse click as
            # xterm reports it (SGR), the longest a terminal sends.
            ("Delete, then letter", lc_all(UTF8), b"\x1b[3~z", b"z"),
            ("Ctrl-Up, then letter", lc_all(UTF8), b"\x1b[1;5Az", b"z"),
            ("mouse click, then letter", lc_all(UTF8), b"\x1b[<0;120;40Mz", b"z"),
            # The longest key the program takes, 16 bytes: the wheel at column 1234, row 5678. A run of
            # bytes that never forms a key ends after as many; the rest is the shell's.
            ("a 16-byte mouse report, then letter", lc_all(UTF8), b"\x1b[<64;1234;5678Mz", b"z"),
            ("a run that never forms a key", lc_all(UTF8), NEVER_A_KEY, NEVER_A_KEY[16:]),
            # What a terminal answers when asked what it is (DA), as if typed.
            ("the terminal's report of itself, then letter", lc_all(UTF8), b"\x1b[?1;2cz", b"z"),
            # The letter's first byte ends the sequence and is read with it; the rest of the letter
            # goes with it, so that the shell gets no part of a character.
            ("a sequence a letter cuts short, then a letter", lc_all(UTF8), b"\x1b[" + "ж".encode() + b"z", b"z"),
            # A locale that is not installed names no character set: the terminal's is UTF-8.
            ("UTF-8 letter, then letter, locale not installed", (("LANG", NOT_INSTALLED_UTF8),), "я".encode() + b"z",
             b"z"),
            # In a single-byte set a Cyrillic letter is one byte, not the lead of a longer character.
            ("KOI8-R letter, then letter", lc_all(KOI8_R), "я".encode("koi8-r") + b"z", b"z"),
        )
        for name, locale, typed, left in cases:
            with self.subTest(name):
                skip_where(self, missing(locale))
                session = Session(PROGRAM, locale)
                self.addCleanup(session.kill)
                session.type(typed)
                ending = session.finish()
                self.assertEqual((ending.exited, ending.left), (0, left))

    def test_a_control_key_is_a_key_like_any_other(self) -> None:
        """As on a Windows console: no signal (Ctrl-C, Ctrl-Z, Ctrl-\\), no pause of the output
        (Ctrl-S, Ctrl-Q), no quoting of the next key (Ctrl-V), no end of input (Ctrl-D), and none
        of the output thrown away (Ctrl-O, where a system has that key)."""
        cases = (("Ctrl-C", b"\x03"), ("Ctrl-Z", b"\x1a"), ("Ctrl-\\", b"\x1c"), ("Ctrl-S", b"\x13"),
                 ("Ctrl-Q", b"\x11"), ("Ctrl-V", b"\x16"), ("Ctrl-D", b"\x04"), ("Ctrl-O", b"\x0f"))
        for name, key in cases:
            with self.subTest(name):
                session = Session(PROGRAM)
                self.addCleanup(session.kill)
                session.type(key)
                ending = session.finish()
                self.assertEqual((ending.exited, ending.stops, ending.left, ending.mode_kept), (0, [], b"", True))

    def test_the_terminals_own_input_processing_changes_no_key(self) -> None:
        """The terminal set, before the run, to strip each byte to seven bits (ISTRIP), to drop CR
        (IGNCR), to turn LF into CR (INLCR) or to pass a byte 0xFF as two (PARMRK), as `stty istrip`
        leaves it: a Cyrillic letter and Enter each still end the wait, nothing of them left for
        the shell, the mode as it was."""
        keys = (("Cyrillic letter", lc_all(UTF8), "я".encode()), ("Enter", lc_all(UTF8), b"\r"))
        cases = [(flag, *key) for flag in ("ISTRIP", "IGNCR", "INLCR") for key in keys]
        # Windows-1251's я is 0xFF, a key of one byte.
        cases.append(("PARMRK", "Windows-1251 letter 0xFF", lc_all(WINDOWS_1251), "я".encode("cp1251")))
        for flag, key_name, locale, key in cases:
            with self.subTest(flag, key=key_name):
                skip_where(self, missing(locale))
                session = Session(PROGRAM, locale, shell=ShellOptions(input_flags=getattr(termios, flag)))
                self.addCleanup(session.kill)
                session.type(key)
                ending = session.finish()
                self.assertEqual((ending.exited, ending.left, ending.mode_kept), (0, b"", True))

    def test_what_comes_after_the_wait_for_a_keys_rest_is_typed_after_it(self) -> None:
        """Esc alone is told apart by the silence after it, which lasts a tenth of a second: a byte
        0.2 s later, as Esc and then a command typed quickly, is the shell's, whole."""
        in_the_wait = 0.03  # seconds after the start, well within the wait for its rest
        cases = (
            ("Esc, then a letter 0.2 s later", b"\x1b", (), b"x", 0.2),
            ("Esc, then a letter 0.5 s later", b"\x1b", (), b"x", 0.5),
            ("an arrow's start, then its end 0.5 s later", b"\x1b[", (), b"A", 0.5),
            # A continuation cuts the wait for the rest short, but does not end it nor make it
            # spin: it goes on, asleep, for what is left of its tenth of a second.
            ("Esc, SIGCONT in the wait for its rest, then a letter 0.5 s later", b"\x1b", (signal.SIGCONT,), b"x",
             0.5),
        )
        for name, start, signals, later, pause in cases:
            with self.subTest(name):
                session = Session(PROGRAM, shell=ShellOptions(left_for=2))
                self.addCleanup(session.kill)
                session.type(start, pause=in_the_wait)
                for number in signals:
                    os.kill(session.program, number)
                time.sleep(pause - in_the_wait)
                session.type(later)
                ending = session.finish()
                self.assertLess(ending.cpu_seconds, QUIET_WAIT / 2, "the wait spins instead of sleeping")
                self.assertEqual((ending.exited, ending.left), (0, later))


class Signals(unittest.TestCase):
    def test_a_deadly_signal_ends_it_by_that_signal_with_the_terminal_put_back(self) -> None:
        for number in DEADLY_SIGNALS:
            with self.subTest(signal_name(number)):
                skip_where_the_emulator_maps(self, number)
                session = Session(PROGRAM)
                self.addCleanup(session.kill)
                os.kill(session.program, number)
                ending = session.finish()
                self.assertEqual(ending.signalled, number, f"not ended by the signal: {ending}")
                self.assertTrue(ending.mode_kept, "the terminal is left in the program's mode")

    def test_a_deadly_signal_that_comes_with_a_stop_ends_it_at_once(self) -> None:
        """Both signals pending at once: sent while blocked before the program starts, they stay
        pending across exec, and the program's wait unblocks them together. Whichever comes first,
        the program ends by the deadly one with the terminal put back, and does not stop first.
        Linux delivers the lower number first: SIGXCPU and SIGRTMAX come after SIGTSTP there."""
        numbers = [signal.SIGTERM, signal.SIGHUP, signal.SIGXCPU] + ([SIGRTMAX] if SIGRTMAX is not None else [])
        for number in numbers:
            with self.subTest(signal_name(number)):
                skip_where_the_emulator_maps(self, number)
                def both_pending(number: int = number) -> None:
                    signal.pthread_sigmask(signal.SIG_BLOCK, {number, signal.SIGTSTP})
                    os.kill(os.getpid(), signal.SIGTSTP)
                    os.kill(os.getpid(), number)

                session = Session(PROGRAM, shell=ShellOptions(before_exec=both_pending), until_the_key_wait=False)
                self.addCleanup(session.kill)
                ending = session.finish()
                self.assertEqual((ending.signalled, ending.stops, ending.mode_kept), (number, [], True), ending)
                self.assertEqual(ending.screen, session.expected_screen)

    def test_a_signal_it_was_started_to_ignore_stays_ignored(self) -> None:
        for number in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGUSR1):
            with self.subTest(signal_name(number)):
                session = Session(PROGRAM, shell=ShellOptions(ignored=(number,)))  # as nohup, or a shell's trap '' starts it
                self.addCleanup(session.kill)
                os.kill(session.program, number)
                self.assertIsNone(session.next_report(timeout=0.5), "ended by a signal it was to ignore")
                self.assertTrue(session.in_key_mode(), "no longer waiting for the key")
                session.type(b"x")
                self.assertEqual(session.finish().exited, 0)

    def test_stopped_it_gives_the_terminal_back_and_continued_it_waits_on(self) -> None:
        cases = (
            # A stop it sees: the program itself puts the terminal's own mode back.
            ("SIGTSTP", signal.SIGTSTP, False, ()),
            # A stop it cannot see, after which the shell puts its own mode back.
            ("SIGSTOP", signal.SIGSTOP, True, ()),
            # Started with SIGCONT ignored, it still takes its key mode up again.
            ("SIGSTOP, SIGCONT ignored at the start", signal.SIGSTOP, True, (signal.SIGCONT,)),
        )
        for name, stop, shell_puts_mode_back, ignored in cases:
            with self.subTest(name):
                session = Session(PROGRAM, shell=ShellOptions(ignored, mode_put_back_at_a_stop=shell_puts_mode_back))
                self.addCleanup(session.kill)
                key_mode = session.mode()
                for _ in range(2):  # a stop, and another after it
                    os.kill(session.program, stop)
                    self.assertEqual(session.expect_report("stopped")["stopped"], stop)
                    if not shell_puts_mode_back:
                        self.assertFalse(session.in_key_mode(), "stopped, but the terminal is left in key mode")

                    os.kill(session.program, signal.SIGCONT)
                    session.expect_report("continued")
                    session.wait_for(session.in_key_mode, "the key mode again")
                    self.assertEqual(session.mode(), key_mode)
                session.type(b"x")  # one key, no Enter
                ending = session.finish()
                self.assertEqual((ending.exited, ending.mode_kept), (0, True))

    def test_a_terminal_that_hangs_up_ends_it(self) -> None:
        """Closing the terminal while the program waits ends it, also in the middle of a key whose
        rest would be due within 0.1 s; a program that goes on at a terminal that has gone never
        ends. A shell that gets the hang-up passes it on; with hang-ups ignored, the end of the
        terminal's input ends the wait."""
        for name, ignored in (("SIGHUP at its default", ()), ("SIGHUP ignored", (signal.SIGHUP,))):
            with self.subTest(name):
                session = Session(PROGRAM, shell=ShellOptions(ignored))
                self.addCleanup(session.kill)
                session.type(b"\x1b[", pause=0.03)
                session.hang_up()
                ending = session.finish()
                self.assertTrue(ending.exited == 0 or ending.signalled == signal.SIGHUP and not ignored, ending)

    def test_a_terminal_that_hangs_up_ends_the_program_it_runs_itself(self) -> None:
        """As `xterm -e owner_demo` or `ssh -t host owner_demo`: the program leads the terminal's
        session, and the hang-up signals it while it waits, with the terminal already gone."""
        terminal = Terminal(lambda env: os.execvpe(PROGRAM[0], PROGRAM, env), lc_all(UTF8))
        self.addCleanup(terminal.kill)
        terminal.wait_for_the_key_wait()
        terminal.hang_up()
        status = terminal.wait_for_end()
        assert status is not None, "still running once the terminal has gone"
        self.assertEqual(os.waitstatus_to_exitcode(status), -signal.SIGHUP)

class Controls(unittest.TestCase):
    """The verdicts of these checks on a stand-in of the program with the fault each is for: the
    terminal's mode kept, the bytes shown, the key taken. A verdict the harness always gives, as a
    mode it always took for kept, or one it compared in part, would pass a program with the fault."""

    def test_a_terminal_a_deadly_signal_leaves_in_the_key_mode_is_not_kept(self) -> None:
        session = Session([*STAND_IN, "leaves-the-mode"])
        self.addCleanup(session.kill)
        os.kill(session.program, signal.SIGTERM)
        ending = session.finish()
        self.assertEqual(ending.signalled, signal.SIGTERM)
        self.assertIs(ending.mode_kept, False, "a terminal left in the key mode is taken for one put back")

    def test_a_terminal_put_back_but_for_one_part_of_its_mode_is_not_kept(self) -> None:
        """Not only the local flags: an input flag left changed (IXON off: Ctrl-S no longer pauses
        the output), and VMIN and VTIME."""
        for fault in ("leaves-ixon-off", "leaves-vmin-vtime"):
            with self.subTest(fault):
                session = Session([*STAND_IN, fault])
                self.addCleanup(session.kill)
                session.type(b"x")
                ending = session.finish()
                self.assertEqual((ending.exited, ending.left, ending.screen), (0, b"", session.expected_screen))
                self.assertIs(ending.mode_kept, False, "a mode put back in part is taken for one put back")

    def test_the_second_byte_of_a_0xff_that_parmrk_doubles_is_left_for_the_shell(self) -> None:
        """The row of PARMRK above on a stand-in that waits with it set: what it leaves is seen."""
        locale = lc_all(WINDOWS_1251)
        skip_where(self, missing(locale))
        session = Session([*STAND_IN, "keeps-parmrk"], locale, shell=ShellOptions(input_flags=termios.PARMRK),
                          until_the_key_wait=False)
        self.addCleanup(session.kill)
        session.wait_for(session.in_key_mode, "the stand-in's key mode")
        session.type("я".encode("cp1251"))
        ending = session.finish()
        self.assertEqual((ending.exited, ending.mode_kept), (0, True))
        self.assertEqual(ending.left, b"\xff", "the second byte of a 0xFF passed as two is taken for nothing left")

    def test_bytes_other_than_the_lines_in_the_terminals_character_set_are_not_the_screen(self) -> None:
        session = Session([*STAND_IN, "shows-866"], until_the_key_wait=False)
        self.addCleanup(session.kill)
        session.wait_for(session.in_key_mode, "the stand-in's key mode")
        session.type(b"x")
        ending = session.finish()
        self.assertEqual((ending.exited, ending.mode_kept, ending.left), (0, True, b""))
        self.assertEqual(ending.screen, on_terminal(EXPECTED), "the screen is not what was shown")
        self.assertNotEqual(ending.screen, session.expected_screen)

    def test_the_rest_of_a_key_taken_in_part_is_left_for_the_shell(self) -> None:
        session = Session([*STAND_IN, "takes-half-a-key"])
        self.addCleanup(session.kill)
        session.type("я".encode())
        ending = session.finish()
        self.assertEqual((ending.exited, ending.mode_kept, ending.screen), (0, True, session.expected_screen))
        self.assertEqual(ending.left, "я".encode()[1:], "half a key taken is taken for the whole key")


if __name__ == "__main__":
    unittest.main()
