"""tools/debian-tree where its callers differ from a developer's shell: a caller that leaves
descriptors open, as GNU make's jobserver, a CI runner or reprotest do, still gets a tree made, in a
fresh cache, and the command in it sees none of them; and --can, run by a user without subordinate
ids (root runs it as nobody, with fixture /etc/subuid and /etc/subgid bound over the machine's in a
mount namespace of its own, so that nothing is left behind), suggests a range that overlaps no line
of either file.

The first makes a minimal bullseye tree from the package archive: some 20 seconds. The second needs
root, and skips without it.

Usage: python3 tests/debian_tree.py [unittest option...]"""

import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from typing import List, Optional, Tuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from program_under_test import skip_where

DEBIAN_TREE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools", "debian-tree")
MAKING = 10 * 60  # seconds: a minimal tree takes less than a minute, with a slow archive some more
OPEN = (3, 4, 5, 6, 7, 8, 9, 12)  # one digit, as dash reads in ">&N", and one more


def reason_it_cannot() -> Optional[str]:
    can = subprocess.run([DEBIAN_TREE, "--can"], stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return None if can.returncode == 0 else can.stderr.strip()


class OpenDescriptors(unittest.TestCase):
    def test_a_tree_is_made_and_entered_with_the_callers_descriptors_open(self) -> None:
        skip_where(self, reason_it_cannot())
        # Beside the shared cache, on the file system debian-tree has found fit for trees.
        shared = subprocess.run([DEBIAN_TREE, "--cache"], capture_output=True, text=True, check=True).stdout.strip()
        os.makedirs(os.path.dirname(shared), exist_ok=True)
        with tempfile.TemporaryDirectory(dir=os.path.dirname(shared)) as cache:
            environment = {**os.environ, "OWNER_DEMO_TREE_CACHE": cache}
            try:
                opened = " ".join(f"{descriptor}</dev/null" for descriptor in OPEN)
                made = subprocess.run(
                    ["bash", "-c", f'exec {opened} && exec "$@"', "bash",
                     DEBIAN_TREE, "bullseye", "sh", "-c", "ls /proc/$$/fd"],
                    env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=MAKING)
            finally:
                # Files of the tree's other users, which only its namespace removes.
                subprocess.run([DEBIAN_TREE, "--remove"], env=environment, check=True)
            self.assertEqual(made.returncode, 0, made.stderr[-3000:])
            self.assertEqual(sorted(made.stdout.split()), ["0", "1", "2"], made.stderr[-3000:])


SUGGESTION = re.compile(r"usermod --add-subuids (\d+)-(\d+) --add-subgids (\d+)-(\d+) (\S+)$")
NEEDED = 65536  # a tree's users and groups, up to nobody's 65534

# (what, /etc/subuid, /etc/subgid): the user nobody has none or too few.
FILES = [
    ("no one has any", "", ""),
    ("the same ranges in both", "alice:100000:65536\n", "alice:100000:65536\n"),
    ("the groups go further than the users",
     "alice:100000:65536\n", "alice:100000:65536\nbob:165536:65536\n"),
    ("the users go further than the groups",
     "alice:100000:65536\nbob:165536:65536\n1005:300000:70000\n", "alice:100000:65536\n"),
    ("out of order, one far above, one by number",
     "carol:1000000:65536\nalice:100000:65536\n", "1001:900000:200000\nalice:100000:65536\n"),
    ("below adduser's first, and nobody has too few",
     "dave:10000:5000\nnobody:200000:1000\n", "nobody:200000:1000\n"),
]


def ranges(lines: str) -> List[Tuple[int, int]]:
    """Each line's first and last id."""
    found = []
    for line in lines.splitlines():
        _, first, count = line.split(":")
        found.append((int(first), int(first) + int(count) - 1))
    return found


class CanWithoutSubordinateIds(unittest.TestCase):
    def test_the_range_it_suggests_is_free(self) -> None:
        skip_where(self, self.reason_it_cannot_run())
        for what, subuid, subgid in FILES:
            with self.subTest(what), tempfile.TemporaryDirectory() as fixtures:
                said = self.can_as_nobody(fixtures, subuid, subgid)
                suggested = SUGGESTION.search(said)
                self.assertIsNotNone(suggested, said)
                assert suggested is not None
                first_uid, last_uid, first_gid, last_gid = (int(suggested.group(n)) for n in range(1, 5))
                self.assertEqual(suggested.group(5), "nobody", said)
                for kind, first, last, lines in (("user", first_uid, last_uid, subuid),
                                                 ("group", first_gid, last_gid, subgid)):
                    self.assertEqual(last - first + 1, NEEDED, f"{kind} ids: {said}")
                    for taken_first, taken_last in ranges(lines):
                        self.assertTrue(last < taken_first or first > taken_last,
                                        f"{kind} ids {first}-{last} overlap {taken_first}-{taken_last}: {said}")

    def reason_it_cannot_run(self) -> Optional[str]:
        if os.geteuid() != 0:
            return "only root can run tools/debian-tree --can as another user, with fixture /etc/subuid and /etc/subgid"
        missing = [name for name in ("/etc/subuid", "/etc/subgid") if not os.path.isfile(name)]
        if missing:
            return f"no {' or '.join(missing)} here to bind a fixture over"
        try:
            pwd.getpwnam("nobody")
        except KeyError:
            return "no user nobody here to run tools/debian-tree --can as"
        return None

    def can_as_nobody(self, fixtures: str, subuid: str, subgid: str) -> str:
        """What tools/debian-tree --can says, run by nobody with these files, which ends with 3."""
        os.chmod(fixtures, 0o755)  # nobody reads the fixtures and runs the script from here
        for name, lines in (("subuid", subuid), ("subgid", subgid)):
            with open(os.path.join(fixtures, name), "w") as fixture:
                fixture.write(lines)
        script = shutil.copy(DEBIAN_TREE, fixtures)
        nobody = pwd.getpwnam("nobody")
        inside = ('mount --bind "$1/subuid" /etc/subuid && mount --bind "$1/subgid" /etc/subgid && shift'
                  ' && exec setpriv --reuid="$1" --regid="$2" --clear-groups env HOME=/nonexistent "$3" --can')
        can = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", inside, "sh",
                              fixtures, str(nobody.pw_uid), str(nobody.pw_gid), script],
                             cwd="/", stdin=subprocess.DEVNULL, capture_output=True, text=True)
        said = " ".join(can.stderr.split())
        skip_where(self, None if "subordinate" in said else f"tools/debian-tree --can as nobody: {said}")
        self.assertEqual(can.returncode, 3, said)
        return said


if __name__ == "__main__":
    unittest.main()
