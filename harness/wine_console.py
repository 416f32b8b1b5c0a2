"""A Windows console program under wine, its console on a pseudo-terminal, which _getch reads and which
shows what the program writes to the console; its standard output there too, or in a file."""

import dataclasses
import os
import pty
import re
import select
import subprocess
import tempfile
import termios
import time
from typing import Callable, Dict, List, Optional, Sequence, Tuple

from locales import RUSSIAN_UTF8, environment, lc_all


def wine_environment(prefix: str, locale: str = RUSSIAN_UTF8) -> Dict[str, str]:
    """wine as on a Windows system of `locale`'s language, in its own prefix, quiet, and writing
    nothing outside the folders beside it. The Russian one has ANSI code page 1251 and OEM code
    page 866."""
    # Folders of its own for what wine would keep in the user's: a runtime directory, as a login
    # session has (where there is none, newer wine's display drivers say so on the console as wine
    # sets the prefix up, among the program's lines), a configuration and data, where wine's menu
    # builder would put menus, desktop entries and MIME types at each start, and a cache, where
    # its fontconfig puts the caches of its machine's fonts where the system has none it can use
    # (a fresh system, for wine's 32-bit part); and a home, where that fontconfig may also write
    # (~/.fontconfig). The menu builder is off.
    folders = {variable: f"{prefix}.{name}" for variable, name in (
        ("XDG_RUNTIME_DIR", "runtime"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
        ("XDG_CACHE_HOME", "cache"), ("HOME", "home"))}
    for folder in folders.values():
        os.makedirs(folder, mode=0o700, exist_ok=True)
    return dict(
        environment(lc_all(locale)),
        LANG=locale,
        WINEPREFIX=prefix,
        WINEDEBUG="-all",
        # No offer to install .NET or a browser engine, and no menu builder.
        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
        **folders,
    )


@dataclasses.dataclass
class ConsoleRun:
    screen: bytes  # what wine's console wrote to the terminal, all of it
    waiting: bool  # whether it was still running a second after it was ready, when the key came
    status: Optional[int]  # its exit status; None where it did not end within the limit


def run_on_console(command: Sequence[str], env: Dict[str, str], limit: float, ready: Callable[[bytes], bool],
                   stdin: Optional[str] = None, stdout: Optional[str] = None, cwd: Optional[str] = None) -> ConsoleRun:
    """Runs wine's `command` on a new pseudo-terminal, its standard input and output there or in
    the files named. Once wine's console has the terminal in its own mode, without echo, and
    `ready(screen)` holds for what the terminal has shown (or `limit` seconds have passed), waits a
    second and types a key, then waits for the end."""
    redirections = ((0, stdin, os.O_RDONLY), (1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC))
    files = {descriptor: os.open(name, flags, 0o600) for descriptor, name, flags in redirections if name is not None}
    pid, console = pty.fork()
    if pid == 0:
        try:
            for descriptor, file in files.items():
                os.dup2(file, descriptor)
            if cwd is not None:
                os.chdir(cwd)
            os.execvpe(command[0], list(command), env)
        finally:
            os._exit(127)
    for file in files.values():
        os.close(file)
    screen = bytearray()
    ended, status = 0, 0

    def watch(until: Callable[[], bool], seconds: float) -> None:
        """Keeps the terminal drained, so that wine never blocks writing to it, until `until()`
        holds, the program has ended or `seconds` have passed."""
        nonlocal ended, status
        deadline = time.monotonic() + seconds
        while ended == 0 and not until() and time.monotonic() < deadline:
            if select.select([console], [], [], 0.05)[0]:
                try:
                    screen.extend(os.read(console, 4096))
                except OSError:  # the other side has gone
                    time.sleep(0.05)
            ended, status = os.waitpid(pid, os.WNOHANG)

    def console_has_the_terminal() -> bool:
        return not termios.tcgetattr(console)[3] & termios.ECHO

    reaped = False
    try:
        watch(lambda: console_has_the_terminal() and ready(bytes(screen)), limit)
        watch(lambda: False, 1)
        waiting = ended == 0
        if waiting:
            os.write(console, b"x")
            watch(lambda: False, limit)
        if ended == 0:
            return ConsoleRun(bytes(screen), waiting, None)
        reaped = True
        while select.select([console], [], [], 0.2)[0]:  # what the console wrote last
            try:
                chunk = os.read(console, 4096)
            except OSError:  # the other side has gone
                break
            if not chunk:
                break
            screen.extend(chunk)
        return ConsoleRun(bytes(screen), waiting, os.waitstatus_to_exitcode(status))
    finally:
        if not reaped:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
        os.close(console)


def written_into_a_file(command: Sequence[str], env: Dict[str, str], limit: float,
                        line_count: int) -> Tuple[bytes, ConsoleRun]:
    """What wine's `command` writes into a file as its standard output, with its console on a
    pseudo-terminal, typed at once `line_count` lines (CR LF) are there; and how it ran."""
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, "stdout")

        def written() -> bytes:
            with open(output, "rb") as file:
                return file.read()

        run = run_on_console(command, env, limit, lambda _screen: written().count(b"\r\n") >= line_count,
                             stdout=output)
        return written(), run


_CONTROL_OR_CHARACTER = re.compile(r"\x1b\[([0-9;?]*)([@-~])|(.)", re.DOTALL)


def _draw(screen: bytes, encoding: str) -> Tuple[Dict[Tuple[int, int], str], Tuple[int, int]]:
    """The cells of a terminal's screen after `screen`, the bytes in `encoding` that wine's console
    wrote to it, and where its cursor is: characters one column each, CR, LF, and the control
    sequences the console writes (the cursor forward, to a place, hidden and shown; the line erased
    from the cursor on)."""
    cells = {}
    row = column = 0
    for sequence in _CONTROL_OR_CHARACTER.finditer(screen.decode(encoding, "replace")):
        parameters, final, character = sequence.groups()
        if character == "\r":
            column = 0
        elif character == "\n":
            row += 1
        elif character is not None:
            cells[row, column] = character
            column += 1
        elif final == "C":
            column += int(parameters or 1)
        elif final == "H":
            place = [int(number or 1) for number in parameters.split(";")] + [1, 1]
            row, column = place[0] - 1, place[1] - 1
        elif final == "K":
            cells = {cell: shown for cell, shown in cells.items() if not (cell[0] == row and cell[1] >= column)}
    return cells, (row, column)


def screen_lines(screen: bytes, encoding: str) -> List[str]:
    """The lines of the screen after `screen` (see _draw), without their trailing spaces."""
    cells, _ = _draw(screen, encoding)
    lines = []
    for row in range(max((cell[0] + 1 for cell in cells), default=0)):
        width = max((cell[1] + 1 for cell in cells if cell[0] == row), default=0)
        lines.append("".join(cells.get((row, column), " ") for column in range(width)).rstrip())
    return lines


def cursor(screen: bytes, encoding: str) -> Tuple[int, int]:
    """Where the cursor is after `screen`, as (row, column) from (0, 0)."""
    return _draw(screen, encoding)[1]


def end_wine(env: Dict[str, str]) -> None:
    """wine's server lingers after the last program; this ends it."""
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
