"""A whole run of a program under valgrind's memcheck: passes when memcheck reports nothing, no
memory error and no leak of any kind, and the program ends with status 0; fails otherwise, with what
memcheck said.

Where valgrind cannot run the program at all, it exits 77, a skip to CTest (a failure in CI:
program_under_test.skip_check), with valgrind's reason: so with a 32-bit build on a machine without the 32-bit C library's debugging symbols
(libc6-dbg:i386 on Debian), where memcheck stops with "Fatal error at startup", or without memcheck
for the program's platform, as for a cross build. Likewise where valgrind is not installed.

Usage: under_memcheck.py VALGRIND PROGRAM [ARGUMENT...]
       (standard input /dev/null, standard output discarded)

Other checks import it to run a program under memcheck on other streams, such as a pseudo-terminal:
memcheck_command() gives the command line, verdict() judges the run.
"""

import os
import shutil
import subprocess
import sys
import tempfile
from typing import List, Optional, Sequence, Tuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from program_under_test import LIMIT, SKIP, ByDesign, skip_check

# What valgrind says when it cannot run the program, as against what memcheck finds in it: among
# others, for a program built for another machine, "failed to start tool" where valgrind lacks a
# memcheck for it, and "wrong endian-ness" where its bytes are in the other order.
CANNOT_START = ("Fatal error at startup", "failed to start tool", "wrong endian-ness")


def memcheck_command(valgrind: str, program: str, arguments: Sequence[str] = (),
                     log_file: Optional[str] = None) -> List[str]:
    """The command that runs `program` under memcheck. With `log_file`, memcheck's report goes
    there and not to standard error, apart from the program's own."""
    command = [valgrind, "--quiet", "--error-exitcode=99", "--leak-check=full", "--show-leak-kinds=all",
               "--errors-for-leak-kinds=all"]
    if log_file is not None:
        command.append(f"--log-file={log_file}")
    return [*command, program, *arguments]


def verdict(status: Optional[int], report: str) -> Tuple[int, str]:
    """0 for a clean run, SKIP where valgrind could not start the program, 1 otherwise; with the
    reason. `report` is what valgrind and memcheck wrote; --quiet leaves it empty on a clean run."""
    said = [line for line in report.splitlines() if line.strip()]
    if any(reason in line for line in said for reason in CANNOT_START):
        return SKIP, "valgrind cannot run the program:\n" + "\n".join(said)
    if said:
        return 1, f"memcheck reports (status {status}):\n" + "\n".join(said)
    if status != 0:
        return 1, f"the program ended with status {status} under memcheck"
    return 0, "memcheck: no error, no leak"


def run(valgrind: str, program: str, arguments: Sequence[str] = ()) -> Tuple[int, str]:
    """A run of `program` under memcheck, standard input /dev/null, standard output discarded;
    gives the verdict."""
    with tempfile.TemporaryDirectory() as directory:
        log_file = os.path.join(directory, "memcheck.log")
        result = subprocess.run(memcheck_command(valgrind, program, arguments, log_file),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True, errors="replace", timeout=LIMIT)
        report = ""
        if os.path.exists(log_file):
            with open(log_file, errors="replace") as log:
                report = log.read()
    # valgrind's launcher says what stops it before memcheck runs on standard error; the program's
    # own lines there are not memcheck's report, but are shown when the run fails.
    lines = result.stderr.splitlines()
    launcher = [line for line in lines if line.startswith("valgrind:")]
    programs_own = [line for line in lines if not line.startswith("valgrind:")]
    code, reason = verdict(result.returncode, "\n".join([report, *launcher]))
    if code == 1 and programs_own:
        reason += "\nthe program's standard error:\n" + "\n".join(programs_own)
    return code, reason


def main() -> None:
    if len(sys.argv) < 3:
        sys.exit("usage: under_memcheck.py VALGRIND PROGRAM [ARGUMENT...]")
    if shutil.which(sys.argv[1]) is None:
        skip_check(f"valgrind not found ({sys.argv[1]})")
    code, reason = run(sys.argv[1], sys.argv[2], sys.argv[3:])
    if code == SKIP:
        skip_check(ByDesign("valgrind-cannot-run", reason))
    print(reason)
    sys.exit(code)


if __name__ == "__main__":
    main()
