"""tools/check-reproducible's verdicts, each on a commit of its own with a fault or none: the check
itself, as it is in this working tree, runs reprotest with all its variations on a small clone
whose tools/make-packages is a stand-in, which makes in a moment what the real one makes in
minutes: a .deb and a .zip in the folder it is given, and a file in the Debian trees' cache (the
second build's, which the check requires made afresh). It passes where the two builds' files are
the same; it fails where the .zip differs (not the .deb, which the file list would still see if
narrowed to it), naming it and printing no more than the start of diffoscope's report of a
megabyte; where a line of the machine each build writes down is the same in both (a stand-in
tools/debian-tree whose --cache names one folder whoever asks); and where the second build made
no Debian tree.

Needs root and what check-reproducible needs but make-packages' tools (reprotest, faketime,
disorderfs and the locale it names); a few seconds in all.

Usage: python3 tests/check_reproducible.py [unittest option...]"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from typing import List, Optional, Tuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from program_under_test import skip_check

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIMIT = 10 * 60  # seconds: a case takes one or two; beyond this something hangs

# The stand-in's packages; the .zip made by STAND_IN with ZIP's contents.
DEB = "owner-demo_1.0_amd64.deb"
ZIP = "owner-demo-1.0-win32.zip"
STAND_IN = """#!/bin/sh
# A stand-in for make-packages, for tests/check_reproducible.py: the packages at once.
set -eu
mkdir -p "$1"
echo 'the same in both' >"$1/{deb}"
{zip} >"$1/{zip_name}"
{trees}
"""
SAME = "echo 'the same in both'"
# Another machine's name, then random bytes, which diffoscope shows as a hex dump of some 30000 lines.
DIFFERENT = "{ uname -n; head -c 500000 /dev/urandom; }"
TREES = 'mkdir -p "$OWNER_DEMO_TREE_CACHE/stand-in"'
# A debian-tree whose cache is one folder, whatever OWNER_DEMO_TREE_CACHE says.
ONE_CACHE = """#!/bin/sh
# A stand-in for debian-tree, for tests/check_reproducible.py: one cache for everyone.
case $1 in
  --cache) echo {cache} ;;
  --remove) rm -rf "$OWNER_DEMO_TREE_CACHE" ;;
esac
"""

# (what, the .zip's contents, whether the stand-in makes a tree, whether debian-tree is ONE_CACHE,
# check-reproducible's status, patterns of what it says)
CASES: List[Tuple[str, str, bool, bool, int, List[str]]] = [
    ("the same packages", SAME, True, False, 0, [r"^packages: reproducible$"]),
    ("the .zip differs", DIFFERENT, True, False, 1,
     [rf"^Files control/\S*/out/{re.escape(ZIP)} and experiment-1/\S*/out/{re.escape(ZIP)} differ$",
      r"^check-reproducible: diffoscope's whole report: \S+experiment-1\.diffoscope\.out$"]),
    ("the same cache for both", SAME, True, True, 1,
     [r"^check-reproducible: the second build is not another machine; the same in both:$", r"^Debian trees: "]),
    ("no tree made", SAME, False, False, 1, [r"^check-reproducible: the second build made no Debian tree in "]),
]
# The most check-reproducible says of a report, and a report longer than that.
SAID = 400


def reason_it_cannot_run() -> Optional[str]:
    if os.geteuid() != 0:
        return "tools/check-reproducible needs root"
    missing = [tool for tool in ("reprotest", "faketime", "disorderfs", "diffoscope", "git") if not shutil.which(tool)]
    return f"not installed: {', '.join(missing)} (tools/install-test-tools installs them)" if missing else None


class Verdicts(unittest.TestCase):
    def test_each_verdict(self) -> None:
        for what, zip_contents, trees, one_cache, status, patterns in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                said = self.check_reproducible(folder, zip_contents, trees, one_cache)
                self.assertEqual(said.returncode, status, said.stdout[-5000:])
                for pattern in patterns:
                    self.assertRegex(said.stdout, re.compile(pattern, re.MULTILINE), said.stdout[-5000:])
                self.assertNotRegex(said.stdout, re.compile(rf"^Files \S+{re.escape(DEB)} ", re.MULTILINE))
                self.assertLess(len(said.stdout.splitlines()), SAID, said.stdout[-5000:])
                report = re.search(r"diffoscope's whole report: (\S+)$", said.stdout, re.MULTILINE)
                if report is not None:
                    with open(report.group(1)) as whole:
                        self.assertGreater(len(whole.readlines()), SAID)
                kept = re.search(r"packages are kept in (\S+)$", said.stdout, re.MULTILINE)
                if kept is not None:
                    shutil.rmtree(kept.group(1))

    def check_reproducible(self, folder: str, zip_contents: str, trees: bool,
                           one_cache: bool) -> "subprocess.CompletedProcess[str]":
        """check-reproducible's status and what it says, run in a clone of one commit of it with the
        stand-in make-packages, debian-tree or ONE_CACHE, in FOLDER."""
        clone = os.path.join(folder, "clone")
        os.makedirs(os.path.join(clone, "tools"))
        shutil.copy(os.path.join(SOURCE, "tools", "check-reproducible"), os.path.join(clone, "tools"))
        debian_tree = os.path.join(clone, "tools", "debian-tree")
        if one_cache:
            with open(debian_tree, "w") as stand_in:
                stand_in.write(ONE_CACHE.format(cache=os.path.join(folder, "one-cache")))
            os.chmod(debian_tree, 0o755)
        else:
            shutil.copy(os.path.join(SOURCE, "tools", "debian-tree"), debian_tree)
        make_packages = os.path.join(clone, "tools", "make-packages")
        with open(make_packages, "w") as stand_in:
            stand_in.write(STAND_IN.format(deb=DEB, zip=zip_contents, zip_name=ZIP, trees=TREES if trees else ""))
        os.chmod(make_packages, 0o755)
        git = ["git", "-C", clone, "-c", "user.name=check", "-c", "user.email=check@localhost"]
        for command in (["init", "--quiet"], ["add", "."], ["commit", "--quiet", "--message=the stand-ins"]):
            subprocess.run(git + command, check=True)
        environment = {**os.environ, "OWNER_DEMO_TREE_CACHE": os.path.join(folder, "first-trees")}
        return subprocess.run([os.path.join(clone, "tools", "check-reproducible")], env=environment,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=LIMIT)


if __name__ == "__main__":
    reason = reason_it_cannot_run()
    if reason is not None:
        skip_check(reason)
    unittest.main()
