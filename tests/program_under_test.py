"""What every check shares: how long to wait before taking a program for hung, the command that runs
the program under test, through an emulator in a cross build, and how a check is skipped where it
cannot run."""

import sys
import unittest
from typing import List, Optional

# Seconds. Any wait in the checks, for the screen, for a report or for a whole run, that lasts
# longer means something hangs; a run under an emulator or under memcheck takes a few seconds at
# most. wine's first start in a new prefix sets the prefix up, which takes longer: its checks
# allow WINE_FIRST_START.
LIMIT = 20
WINE_FIRST_START = 6 * LIMIT

EMULATOR_OPTION = "--emulator="


def take_program_command(argv: List[str] = sys.argv) -> List[str]:
    """The command that runs the program under test, taken out of `argv` so that unittest gets only
    its own arguments: argv[1] onwards holds "--emulator=WORD" once for each word of the emulator's
    command (none in a native build), then the program's path."""
    emulator: List[str] = []
    while len(argv) > 1 and argv[1].startswith(EMULATOR_OPTION):
        emulator.append(argv.pop(1)[len(EMULATOR_OPTION):])
    if len(argv) < 2:
        sys.exit(f"usage: {argv[0]} [{EMULATOR_OPTION}WORD]... PROGRAM [ARGUMENT...]")
    return [*emulator, argv.pop(1)]


def skip_where(test: unittest.TestCase, reason: Optional[str]) -> None:
    """Skips `test` where `reason` says why it cannot run here; None: it can."""
    if reason is not None:
        test.skipTest(reason)
