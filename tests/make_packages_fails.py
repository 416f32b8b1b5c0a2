"""tools/make-packages where it cannot make every package it is asked for: it still makes what it
can (the sources, the record and SHA256SUMS), names each package it did not make and why, and ends
with status 1, never 0; and the record lists a change that was staged but not committed, so that
such packages never pass for the commit's.

It runs make-packages in a clone of its own, with an edit staged there, on a PATH without
mmdebstrap (so that no Debian tree can be made), once also without mingw-w64: a few seconds, and
the time the .zip takes to build.

Usage: python3 tests/make_packages_fails.py [unittest option...]"""

import os
import re
import subprocess
import tempfile
import unittest
from typing import Dict, List

from program_under_test import path_without

SOURCE_TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# What is left off the PATH, and each package make-packages then says it did not make, with why.
CASES = [
    ("neither mmdebstrap nor mingw-w64", r"mmdebstrap$|i686-w64-mingw32-",
     ["the Debian package and the three .tar.gz: cannot make a Debian tree here: mmdebstrap is not installed",
      "the .zip: mingw-w64 is not installed"]),
    ("no mmdebstrap: the .zip alone", r"mmdebstrap$",
     ["the Debian package and the three .tar.gz: cannot make a Debian tree here: mmdebstrap is not installed"]),
]


class WithoutTheTools(unittest.TestCase):
    def test_says_what_it_did_not_make_and_fails(self) -> None:
        for case, left_out, not_made in CASES:
            with self.subTest(case), tempfile.TemporaryDirectory() as temporary:
                self.check_without(temporary, re.compile(left_out), not_made)

    def check_without(self, temporary: str, left_out: "re.Pattern[str]", not_made: List[str]) -> None:
        clone = os.path.join(temporary, "owner_demo")
        subprocess.run(["git", "clone", "--quiet", SOURCE_TREE, clone], check=True)
        with open(os.path.join(clone, "README.md"), "a") as readme:
            readme.write("\nAn edit, staged but not committed.\n")
        subprocess.run(["git", "-C", clone, "add", "README.md"], check=True)
        programs = path_without(os.path.join(temporary, "programs"), left_out)
        environment: Dict[str, str] = {**os.environ, "PATH": programs}
        packages = os.path.join(temporary, "packages")
        made = subprocess.run([os.path.join(clone, "tools", "make-packages"), packages], env=environment,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10 * 60)
        said = [" ".join(line.split()) for line in made.stderr.splitlines()]
        self.assertEqual(made.returncode, 1, made.stderr)
        reasons = [line.removeprefix("make-packages: not made: ") for line in said
                   if line.startswith("make-packages: not made: ")]
        self.assertEqual(len(reasons), len(not_made), made.stderr)
        for reason, start in zip(reasons, not_made):
            self.assertTrue(reason.startswith(start), made.stderr)

        # The sources, the record and SHA256SUMS, and the .zip where it could be made.
        names = sorted(os.listdir(packages))
        self.assertEqual(len(names), 3 if len(not_made) == 2 else 4, names)
        self.assertTrue(any(re.fullmatch(r"owner-demo-[0-9.]+\.tar\.gz", name) for name in names), names)
        checked = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=packages, capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        record = next(name for name in names if name.endswith(".buildinfo"))
        with open(os.path.join(packages, record)) as text:
            changes = re.search(r"^Uncommitted-Changes:(.*(?:\n .*)*)", text.read(), re.MULTILINE)
        self.assertIsNotNone(changes)
        assert changes is not None
        self.assertIn("README.md", changes.group(1))


if __name__ == "__main__":
    unittest.main()
