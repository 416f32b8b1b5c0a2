"""What every check shares: how long to wait before taking a program for hung, the command that runs
the program under test, through an emulator in a cross build, and how a check is skipped where it
cannot run, which in CI is a failure.

Run as a script, it is the skip of a check that CMake knows cannot run:
program_under_test.py [--by-design=NAME] REASON..."""

import os
import re
import sys
import unittest
from typing import List, NamedTuple, NoReturn, Optional, Union

# Seconds. Any wait in the checks, for the screen, for a report or for a whole run, that lasts
# longer means something hangs; a run under an emulator or under memcheck takes a few seconds at
# most. wine's first start in a new prefix sets the prefix up, which takes longer: its checks
# allow WINE_FIRST_START.
LIMIT = 20
WINE_FIRST_START = 6 * LIMIT

EMULATOR_OPTION = "--emulator="

SKIP = 77  # CTest's SKIP_RETURN_CODE, which tests/CMakeLists.txt gives every check

BY_DESIGN_OPTION = "--by-design="


class ByDesign(NamedTuple):
    """A skip that a build's design makes, as musl's locales, all UTF-8, make one: its short fixed
    name, which the test preset of each build that allows it names in OWNER_DEMO_SKIPS_BY_DESIGN,
    and why. A reason given as a plain string is no skip by design, and fails in CI."""
    name: str
    reason: str


Reason = Union[str, ByDesign]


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


def skip_fails(reason: Reason) -> bool:
    """Whether a skip for `reason` is a failure here: in CI (CI set in the environment, as .ci/run
    and CI services set it), where tools/install-test-tools has installed every tool and locale the
    checks need, so that a skip there hides a fault; unless it is a skip by design whose name the
    build's test preset gives (OWNER_DEMO_SKIPS_BY_DESIGN in CMakePresets.json, names apart by
    spaces, each matched whole; none in the default build's)."""
    allowed = os.environ.get("OWNER_DEMO_SKIPS_BY_DESIGN", "").split()
    return bool(os.environ.get("CI")) and not (isinstance(reason, ByDesign) and reason.name in allowed)


def reason_of(text: str) -> Reason:
    """The reason CMake gives as words, "[--by-design=NAME ]REASON" (tests/CMakeLists.txt)."""
    name, _, rest = text.partition(" ")
    return ByDesign(name[len(BY_DESIGN_OPTION):], rest) if name.startswith(BY_DESIGN_OPTION) else text


def said(reason: Reason) -> str:
    """`reason` as a skip shows it, a skip by design with its name."""
    return f"{reason.reason} (by design: {reason.name})" if isinstance(reason, ByDesign) else reason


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


def failure_in_ci(reason: Reason) -> str:
    if isinstance(reason, ByDesign):
        return (f"skipped in CI: {said(reason)}, a skip by design that this build's test preset does not allow "
                "(OWNER_DEMO_SKIPS_BY_DESIGN)")
    return f"skipped in CI, where nothing the checks need may be missing: {reason}"


def skip_where(test: unittest.TestCase, reason: Optional[Reason]) -> None:
    """Skips `test` where `reason` says why it cannot run here, or fails it (skip_fails); None: it can."""
    if reason is not None:
        if skip_fails(reason):
            test.fail(failure_in_ci(reason))
        test.skipTest(said(reason))


def skip_check(reason: Reason) -> NoReturn:
    """Ends a check that cannot run here at all: a skip to CTest, or a failure (skip_fails)."""
    if skip_fails(reason):
        sys.exit(failure_in_ci(reason))
    print(f"skipped: {said(reason)}")
    sys.exit(SKIP)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} [{BY_DESIGN_OPTION}NAME] REASON...")
    skip_check(reason_of(" ".join(sys.argv[1:])))
