#!/usr/bin/python3
"""tools/make-packages where it cannot make every package it is asked for: it still makes what it
can (the sources, the record and SHA256SUMS, and the .zip where mingw-w64 is there), names each
package it did not make, once, with the reason it did not, and ends with status 1, never 0; and
the record lists a change that was staged but not committed, so that such packages never pass for
the commit's. The packages it sets out to make, and the tree it builds the Linux ones in, are the
record's (tools/build_record.py reads it, with python3-debian: hence Debian's Python).

It runs make-packages in a clone of its own, with an edit staged there: on a PATH without mmdebstrap
(so that no Debian tree can be made), once also without mingw-w64; and with a CMake option that
fails every compile of the builds in the Debian tree (the cached one, where it is made already),
whose packages make-packages must find missing with the status their builds failed with, make's 2,
as the tree gives it back. Each case takes seconds, and the .zip's build.

Usage: tests/make_packages_fails.py [unittest option...]"""

import os
import re
import subprocess
import sys
import tempfile
import unittest
from typing import Dict, List, NamedTuple, Optional, Tuple

SOURCE_TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_TREE, "harness"))
sys.path.insert(0, os.path.join(SOURCE_TREE, "tools"))
import build_record  # noqa: E402
from program_under_test import path_without, skip_where  # noqa: E402


class Case(NamedTuple):
    name: str
    left_out: Optional[str]  # the programs left off the PATH, a pattern
    options: List[str]  # make-packages' CMake options
    in_a_tree: bool  # whether it needs a Debian tree to be made
    # Why each package of the Debian tree, and why the .zip, is not made, a pattern of the whole
    # reason ({tree}: the tree's name, as the record gives it); None where it is made.
    in_the_tree: Optional[str]
    here: Optional[str]


with open(os.path.join(SOURCE_TREE, "tools", "mingw-w64-packages.txt")) as listed:
    MINGW_PACKAGES = [line for line in listed.read().splitlines() if not line.startswith("#")]
NO_TREE = re.escape("cannot make a Debian tree here: mmdebstrap is not installed (tools/install-test-tools installs it); ")
NO_MINGW = re.escape("mingw-w64 is not installed (no i686-w64-mingw32-g++ i686-w64-mingw32-windres;"
                     f" tools/install-test-tools installs {' '.join(MINGW_PACKAGES)})")
CASES = [
    Case("neither mmdebstrap nor mingw-w64", r"mmdebstrap$|i686-w64-mingw32-", [], False, NO_TREE + ".+", NO_MINGW),
    Case("no mmdebstrap: the .zip alone", r"mmdebstrap$", [], False, NO_TREE + ".+", None),
    # make's status where a target fails, as cmake --build, build-package and the tree pass it on.
    Case("every compile in the Debian tree fails", None, ["-DCMAKE_CXX_COMPILER_LAUNCHER=false"], True,
         re.escape("its build in {tree} failed with status 2 (its output is above)"), None),
]
NOT_MADE = "make-packages: not made: "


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
        self.assertEqual(made.returncode, 1, made.stderr)

        names = sorted(os.listdir(folder))
        record_name = next((name for name in names if name.endswith(".buildinfo")), None)
        self.assertIsNotNone(record_name, names)
        assert record_name is not None
        record = build_record.read(os.path.join(folder, record_name))
        asked = build_record.lines(record[0].get(build_record.PACKAGES, ""))
        linux = [package for package in asked if not package.endswith(".zip")]
        self.assertTrue(linux and len(asked) == len(linux) + 1, f"the record's {build_record.PACKAGES}: {asked}")
        tree = next((paragraph[build_record.TREE] for paragraph in build_record.trees(record).values()
                     if build_record.RELEASE in paragraph), "")

        # Each package not made, once, in the order asked, with why; and every other one made.
        expected: List[Tuple[str, str]] = [
            (package, reason.replace(re.escape("{tree}"), re.escape(tree))) for package in asked
            for reason in [case.here if package.endswith(".zip") else case.in_the_tree] if reason is not None]
        said = [" ".join(line.split()) for line in made.stderr.splitlines()]
        not_made = [line[len(NOT_MADE):].split(": ", 1) for line in said if line.startswith(NOT_MADE)]
        self.assertEqual([package for package, *_ in not_made], [package for package, _ in expected], made.stderr)
        for (package, *reason), (_, pattern) in zip(not_made, expected):
            self.assertRegex("".join(reason), f"^(?:{pattern})$", f"why {package} was not made")
        unmade = {package for package, _ in expected}
        source = f"owner-demo-{record[0].get(build_record.VERSION)}.tar.gz"
        self.assertEqual(names, sorted([source, record_name, "SHA256SUMS",
                                        *(package for package in asked if package not in unmade)]))
        checked = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=folder, capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        changes = build_record.lines(record[0].get(build_record.CHANGES, ""))
        self.assertEqual(changes, ["M  README.md"], f"the record's {build_record.CHANGES}")


if __name__ == "__main__":
    unittest.main()
