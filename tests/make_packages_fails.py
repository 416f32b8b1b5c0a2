"""tools/make-packages where it cannot make every package it is asked for: it still makes what it
can (the sources, the record and SHA256SUMS, and the .zip where mingw-w64 is there), names each
package it did not make and why, and ends with status 1, never 0; and the record lists a change that
was staged but not committed, so that such packages never pass for the commit's.

It runs make-packages in a clone of its own, with an edit staged there: on a PATH without mmdebstrap
(so that no Debian tree can be made), once also without mingw-w64; and with a CMake option that
fails every compile of the builds in the Debian tree (the cached one, where it is made already),
whose packages make-packages must find missing whatever status the tree gives back. Each case
takes seconds, and the .zip's build.

Usage: python3 tests/make_packages_fails.py [unittest option...]"""

import os
import re
import subprocess
import sys
import tempfile
import unittest
from typing import Dict, List, NamedTuple, Optional

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from program_under_test import path_without, skip_where

SOURCE_TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Case(NamedTuple):
    name: str
    left_out: Optional[str]  # the programs left off the PATH, a pattern
    options: List[str]  # make-packages' CMake options
    in_a_tree: bool  # whether it needs a Debian tree to be made
    not_made: List[str]  # each package it says it did not make, with why: the start of the line, a pattern
    made: int  # the packages it still makes


NO_TREE = re.escape("the Debian package and the three .tar.gz: cannot make a Debian tree here: mmdebstrap is not installed")
NO_ZIP = re.escape("the .zip: mingw-w64 is not installed")
FAILED_IN_THE_TREE = [rf"owner-demo{name}: its build in Debian 11 " for name in
                      (r"_[0-9.]+_\w+\.deb", r"-[0-9.]+-Linux-x86_64\.tar\.gz", r"-[0-9.]+-Linux-aarch64\.tar\.gz",
                       r"-[0-9.]+-Linux-armhf\.tar\.gz")]
CASES = [
    Case("neither mmdebstrap nor mingw-w64", r"mmdebstrap$|i686-w64-mingw32-", [], False, [NO_TREE, NO_ZIP], 0),
    Case("no mmdebstrap: the .zip alone", r"mmdebstrap$", [], False, [NO_TREE], 1),
    Case("every compile in the Debian tree fails", None, ["-DCMAKE_CXX_COMPILER_LAUNCHER=false"], True,
         FAILED_IN_THE_TREE, 1),
]


class WithoutTheTools(unittest.TestCase):
    def test_says_what_it_did_not_make_and_fails(self) -> None:
        for case in CASES:
            with self.subTest(case.name), tempfile.TemporaryDirectory() as temporary:
                if case.in_a_tree:
                    can = subprocess.run([os.path.join(SOURCE_TREE, "tools", "debian-tree"), "--can"],
                                         capture_output=True, text=True)
                    skip_where(self, can.stderr.strip() if can.returncode != 0 else None)
                self.check_without(temporary, case)

    def check_without(self, temporary: str, case: Case) -> None:
        clone = os.path.join(temporary, "owner_demo")
        subprocess.run(["git", "clone", "--quiet", SOURCE_TREE, clone], check=True)
        with open(os.path.join(clone, "README.md"), "a") as readme:
            readme.write("\nAn edit, staged but not committed.\n")
        subprocess.run(["git", "-C", clone, "add", "README.md"], check=True)
        environment: Dict[str, str] = dict(os.environ)
        if case.left_out:
            environment["PATH"] = path_without(os.path.join(temporary, "programs"), re.compile(case.left_out))
        folder = os.path.join(temporary, "packages")
        made = subprocess.run([os.path.join(clone, "tools", "make-packages"), folder, *case.options], env=environment,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10 * 60)
        said = [" ".join(line.split()) for line in made.stderr.splitlines()]
        self.assertEqual(made.returncode, 1, made.stderr)
        reasons = [line.removeprefix("make-packages: not made: ") for line in said
                   if line.startswith("make-packages: not made: ")]
        self.assertEqual(len(reasons), len(case.not_made), made.stderr)
        for reason, start in zip(reasons, case.not_made):
            self.assertRegex(reason, "^" + start, made.stderr)

        # The sources, the record and SHA256SUMS, and the packages it could make.
        names = sorted(os.listdir(folder))
        self.assertEqual(len(names), 3 + case.made, names)
        self.assertTrue(any(re.fullmatch(r"owner-demo-[0-9.]+\.tar\.gz", name) for name in names), names)
        checked = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=folder, capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        record = next(name for name in names if name.endswith(".buildinfo"))
        with open(os.path.join(folder, record)) as text:
            changes = re.search(r"^Uncommitted-Changes:(.*(?:\n .*)*)", text.read(), re.MULTILINE)
        self.assertIsNotNone(changes)
        assert changes is not None
        self.assertIn("README.md", changes.group(1))


if __name__ == "__main__":
    unittest.main()
