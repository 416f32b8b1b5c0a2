"""What every check shares: how long to wait before taking a program for hung, the command that runs
the program under test, through an emulator in a cross build, and how a check is skipped where it
cannot run, which in CI is a failure.

Run as a script, it is the skip of a check that CMake knows cannot run:
program_under_test.py REASON..."""

import os
import re
import sys
import unittest
from typing import List, NoReturn, Optional

# Seconds. Any wait in the checks, for the screen, for a report or for a whole run, that lasts
# longer means something hangs; a run under an emulator or under memcheck takes a few seconds at
# most. wine's first start in a new prefix sets the prefix up, which takes longer: its checks
# allow WINE_FIRST_START.
LIMIT = 20
WINE_FIRST_START = 6 * LIMIT

EMULATOR_OPTION = "--emulator="

SKIP = 77  # CTest's SKIP_RETURN_CODE, which tests/CMakeLists.txt gives the checks that can skip whole


def take_program_command(argv: List[str] = sys.argv) -> List[str]:
    """The command that runs the program under test, taken out of `argv` so that unittest gets only
    its own arguments: argv[1] onwards holds "--emulator=WORD" once for each word of the emulator's
    command (none in a native build), then the program's path. program_arguments gives it back so."""
    emulator: List[str] = []
    while len(argv) > 1 and argv[1].startswith(EMULATOR_OPTION):
        emulator.append(argv.pop(1)[len(EMULATOR_OPTION):])
    if len(argv) < 2:
        sys.exit(f"usage: {argv[0]} [{EMULATOR_OPTION}WORD]... PROGRAM [ARGUMENT...]")
    return [*emulator, argv.pop(1)]


def program_arguments(command: List[str]) -> List[str]:
    """The arguments that hand `command`, as take_program_command gave it, on to another check."""
    *emulator, program = command
    return [EMULATOR_OPTION + word for word in emulator] + [program]


def skip_fails(reason: str) -> bool:
    """Whether a skip for `reason` is a failure here: in CI (CI set in the environment, as .ci/run
    and CI services set it), where tools/install-test-tools has installed every tool and locale the
    checks need, so that a skip there hides a fault; unless the reason holds one of the skips the
    build's design makes, which its test preset names (OWNER_DEMO_SKIPS_BY_DESIGN in
    CMakePresets.json, split at "|"; none in the default build's)."""
    by_design = [part for part in os.environ.get("OWNER_DEMO_SKIPS_BY_DESIGN", "").split("|") if part]
    return bool(os.environ.get("CI")) and not any(part in reason for part in by_design)


def path_without(folder: str, left_out: "re.Pattern[str]") -> str:
    """A PATH of one new folder, `folder`, with a link to each program on this PATH whose name
    `left_out` does not match, the first of a name as PATH finds it: a machine without those."""
    os.mkdir(folder)
    for directory in os.environ["PATH"].split(os.pathsep):
        for name in sorted(os.listdir(directory)) if os.path.isdir(directory) else ():
            program = os.path.join(directory, name)
            link = os.path.join(folder, name)
            if not left_out.match(name) and os.access(program, os.X_OK) and not os.path.lexists(link):
                os.symlink(program, link)
    return folder


def failure_in_ci(reason: str) -> str:
    return f"skipped in CI, where nothing the checks need may be missing: {reason}"


def skip_where(test: unittest.TestCase, reason: Optional[str]) -> None:
    """Skips `test` where `reason` says why it cannot run here, or fails it (skip_fails); None: it can."""
    if reason is not None:
        if skip_fails(reason):
            test.fail(failure_in_ci(reason))
        test.skipTest(reason)


def skip_check(reason: str) -> NoReturn:
    """Ends a check that cannot run here at all: a skip to CTest, or a failure (skip_fails)."""
    if skip_fails(reason):
        sys.exit(failure_in_ci(reason))
    print(f"skipped: {reason}")
    sys.exit(SKIP)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} REASON...")
    skip_check(" ".join(sys.argv[1:]))
