"""What the build is for, as its test preset says in OWNER_DEMO_BUILD_PURPOSE (CMakePresets.json),
checked in what the build made: each word names a purpose of PURPOSES, whose check fails where the
preset's setting for it is gone. tools/check-ci checks that each preset CI runs names its own. Each
verdict must also fail where it should, as its controls have it, so that one that has lost its check
fails: in this build, the verdict of each purpose the preset does not name (a build has one compiler,
and only the build named for it has the sanitizers, the hardening, libc++ or a static program, so
that each preset names its compiler too); that of an unknown purpose; and a planted fault whose
program says the catcher's words but ends with 0.
Without the variable (not run through a test preset) the check skips, which fails in CI.

Arguments: the program's command (program_under_test.take_program_command), unit_tests, and
planted_fault (tests/planted_fault.cpp), built as the program is; then unittest's own."""

import functools
import os
import subprocess
import sys
import unittest
from typing import Callable, Dict, List, Optional, Tuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from program_under_test import LIMIT, skip_check, take_program_command

PROGRAM = take_program_command()[-1]  # the file alone: each purpose reads it, and runs none of it here
UNIT_TESTS = sys.argv.pop(1)
PLANTED_FAULT = sys.argv.pop(1)
PURPOSE = os.environ.get("OWNER_DEMO_BUILD_PURPOSE", "").split()


def readelf(*arguments: str) -> str:
    """What binutils' readelf says of a file, as it reads any machine's ELF files."""
    return subprocess.run(["readelf", "--wide", *arguments], check=True, capture_output=True, text=True,
                          timeout=LIMIT).stdout


def compilers(path: str) -> List[str]:
    """The compilers' names in the .comment section of `path`, one line each: "GCC: (Debian ...)"
    for g++ and the C library's start files, "... clang version ..." for clang++."""
    return [line.split("]", 1)[1].strip() for line in readelf("--string-dump=.comment", path).splitlines()
            if line.strip().startswith("[")]


def needed(path: str) -> List[str]:
    """The shared libraries `path` names as NEEDED."""
    return [line.split("[", 1)[1].rstrip("]") for line in readelf("--dynamic", path).splitlines()
            if "(NEEDED)" in line]


class BuildPurpose(unittest.TestCase):
    def planted(self, fault: str, says: str, program: Optional[List[str]] = None) -> None:
        """planted_fault's `fault` (or `program`'s) is caught as it runs: a failure, with the catcher's
        words."""
        result = subprocess.run([*(program or [PLANTED_FAULT]), fault], stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, errors="replace", timeout=LIMIT)
        self.assertNotEqual(result.returncode, 0, f"{fault} ran uncaught: {result.stderr}")
        self.assertIn(says, result.stderr)

    def gcc(self) -> None:
        """g++ compiled the program: GCC alone in its .comment."""
        named = compilers(PROGRAM)
        self.assertTrue(named and all(name.startswith("GCC: ") for name in named), named)

    def clang(self) -> None:
        """clang++ compiled the program, or zig's compiler, which is clang; glibc's start files are
        GCC's."""
        self.assertTrue(any("clang version" in name for name in compilers(PROGRAM)), compilers(PROGRAM))

    def sanitizers(self) -> None:
        """AddressSanitizer and UndefinedBehaviorSanitizer are linked into the program, and each
        stops a fault planted for it, as the test preset's options have them stop it."""
        libraries = needed(PROGRAM)
        for runtime in ("libasan.so", "libubsan.so"):
            self.assertTrue(any(library.startswith(runtime) for library in libraries), libraries)
        self.planted("heap-overflow", "AddressSanitizer: heap-buffer-overflow")
        self.planted("signed-overflow", "runtime error: signed integer overflow")

    def hardening(self) -> None:
        """The program has the protections Debian's hardening-check reads: position independence, the
        stack protector, read-only relocations and immediate binding. It cannot read the other two
        from the program: the fortified functions (the program calls none with a size it cannot
        check as it compiles) and control-flow protection (Debian 12's crti.o has no CET note, so
        the linker drops it from every program); planted faults show _FORTIFY_SOURCE, and
        _GLIBCXX_ASSERTIONS, at work."""
        checked = subprocess.run(["hardening-check", "--nofortify", "--nocfprotection", PROGRAM], capture_output=True,
                                 text=True, timeout=LIMIT)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.planted("copy-past-array", "*** buffer overflow detected ***")
        self.planted("index-past-end", "Assertion '__n < this->size()' failed")

    def libcxx(self) -> None:
        """The program and the unit tests link LLVM's C++ library, and not GNU's."""
        for path in (PROGRAM, UNIT_TESTS):
            libraries = needed(path)
            self.assertIn("libc++.so.1", libraries, path)
            self.assertNotIn("libstdc++.so.6", libraries, path)

    def musl_static(self) -> None:
        """A static program, with no loader nor shared library, on a C library that has only UTF-8
        locales, as musl has: c_library_facts.cpp, built as the program is, tells."""
        self.assertNotIn("INTERP", readelf("--program-headers", PROGRAM))
        self.assertEqual(needed(PROGRAM), [])
        self.assertEqual(os.environ.get("OWNER_DEMO_ONLY_UTF8_LOCALES"), "1", "not musl's C library")

    def verdict(self, purpose: str) -> None:
        """The build is for `purpose`, which must be one of PURPOSES. A verdict fails by assertions
        alone, no subtest of its own, so that a control sees it fail."""
        self.assertIn(purpose, PURPOSES, f"no such purpose; these are: {', '.join(PURPOSES)}")
        PURPOSES[purpose](self)

    def test_the_build_is_what_its_preset_says(self) -> None:
        for purpose in PURPOSE:
            with self.subTest(purpose):
                self.verdict(purpose)

    def test_each_verdict_fails_where_it_should(self) -> None:
        catcher_ends_with_0 = [sys.executable, "-c", "import sys; sys.stderr.write('caught ' + sys.argv[1])"]
        controls: List[Tuple[str, Callable[[], None]]] = [
            *((f"{purpose}, which this build is not for", functools.partial(self.verdict, purpose))
              for purpose in PURPOSES if purpose not in PURPOSE),
            ("an unknown purpose", functools.partial(self.verdict, "no-such-purpose")),
            ("a planted fault whose program ends with 0",
             functools.partial(self.planted, "heap-overflow", "caught heap-overflow", catcher_ends_with_0)),
        ]
        for what, control in controls:
            with self.subTest(what):
                with self.assertRaises(AssertionError, msg=f"the control, {what}, passes: a verdict lost its check"):
                    control()


PURPOSES: Dict[str, Callable[[BuildPurpose], None]] = {
    "gcc": BuildPurpose.gcc, "clang": BuildPurpose.clang, "sanitizers": BuildPurpose.sanitizers,
    "hardening": BuildPurpose.hardening, "libc++": BuildPurpose.libcxx, "musl-static": BuildPurpose.musl_static,
}


if __name__ == "__main__":
    if not PURPOSE:
        skip_check("no test preset says what this build is for (OWNER_DEMO_BUILD_PURPOSE)")
    unittest.main()
