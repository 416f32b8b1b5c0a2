"""tools/debian-tree's contract, where its callers differ from a developer's shell and where its
verdicts could be lost:
- in a tree made afresh, in a cache of its own: a caller that leaves descriptors open, as GNU
  make's jobserver, a CI runner or reprotest do, still gets a tree made, and the command in it sees
  none of them; the command's status is debian-tree's; a folder bound in with --ro cannot be
  written there, one bound in with --rw can; a caller's clock faked by faketime reaches the command
  in a tree that includes libfaketime, and in one that does not the command is not run; and a
  caller whose PATH is a folder under /tmp alone (which the namespaces' tmpfs could hide) gets a
  command run;
- its usage errors end with status 2;
- --can where the cache cannot be made says so with status 3, as every other reason;
- --can run by nobody (root runs it so, with fixture /etc/subuid and /etc/subgid bound over the
  machine's in a mount namespace of its own, so that nothing is left behind): with too few ids it
  suggests a range that overlaps no line of either file and none of the ids below adduser's first
  (100000, the machine's own users'); with adduser's 65536 exactly, by name or by number, it passes.

The first makes two minimal bullseye trees from the package archive: some 30 seconds. The last needs
root, and skips without it.

Usage: python3 tests/debian_tree.py [unittest option...]"""

import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from typing import Dict, List, Optional, Tuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from program_under_test import skip_where

DEBIAN_TREE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools", "debian-tree")
MAKING = 10 * 60  # seconds: a minimal tree takes less than a minute, with a slow archive some more
OPEN = (3, 4, 5, 6, 7, 8, 9, 12)  # one digit, as dash reads in ">&N", and one more
RELEASE = "bullseye"
FAKED_DAYS = 800  # the caller's clock ahead by this, some years


def reason_it_cannot() -> Optional[str]:
    can = subprocess.run([DEBIAN_TREE, "--can"], stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return None if can.returncode == 0 else can.stderr.strip()


def programs_under_tmp(folder: str) -> str:
    """FOLDER, made under /tmp, with a link to each program of /usr/bin: a PATH of it alone."""
    os.chmod(folder, 0o755)
    for name in os.listdir("/usr/bin"):
        os.symlink(os.path.join("/usr/bin", name), os.path.join(folder, name))
    return folder


class InATreeMadeAfresh(unittest.TestCase):
    cache = ""
    environment: Dict[str, str] = {}
    made: "Optional[subprocess.CompletedProcess[str]]" = None

    @classmethod
    def setUpClass(cls) -> None:
        if reason_it_cannot() is not None:
            return
        # Beside the shared cache, on the file system debian-tree has found fit for trees.
        shared = subprocess.run([DEBIAN_TREE, "--cache"], capture_output=True, text=True, check=True).stdout.strip()
        os.makedirs(os.path.dirname(shared), exist_ok=True)
        cls.cache = tempfile.mkdtemp(dir=os.path.dirname(shared))
        cls.environment = {**os.environ, "OWNER_DEMO_TREE_CACHE": cls.cache}
        # Made by a caller with these descriptors open.
        opened = " ".join(f"{descriptor}</dev/null" for descriptor in OPEN)
        cls.made = subprocess.run(["bash", "-c", f'exec {opened} && exec "$@"', "bash",
                                   DEBIAN_TREE, RELEASE, "sh", "-c", "ls /proc/$$/fd"],
                                  env=cls.environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=MAKING)

    @classmethod
    def tearDownClass(cls) -> None:
        if cls.cache:
            # Files of the tree's other users, which only its namespace removes.
            subprocess.run([DEBIAN_TREE, "--remove"], env=cls.environment, check=True)

    def setUp(self) -> None:
        skip_where(self, reason_it_cannot())
        assert self.made is not None
        self.assertEqual(self.made.returncode, 0, self.made.stderr[-3000:])

    def in_tree(self, arguments: List[str], path: Optional[str] = None,
                under: Optional[List[str]] = None) -> "subprocess.CompletedProcess[str]":
        """debian-tree with ARGUMENTS and the cache made afresh, with PATH and run by UNDER where given."""
        environment = self.environment if path is None else {**self.environment, "PATH": path}
        return subprocess.run([*(under or []), DEBIAN_TREE, *arguments], env=environment, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=MAKING)

    def test_the_command_sees_none_of_the_callers_descriptors(self) -> None:
        assert self.made is not None
        self.assertEqual(sorted(self.made.stdout.split()), ["0", "1", "2"], self.made.stderr[-3000:])

    def test_the_commands_status_is_debian_trees(self) -> None:
        for command, status in (("exit 0", 0), ("exit 1", 1), ("exit 7", 7), ("kill -KILL $$", 128 + 9)):
            with self.subTest(command):
                ran = self.in_tree([RELEASE, "sh", "-c", command])
                self.assertEqual(ran.returncode, status, ran.stderr[-3000:])

    def test_a_folder_bound_in_read_only_cannot_be_written(self) -> None:
        # (the bind, its status, whether the file is made in the folder outside)
        for bind, status, made in (("--ro", 2, False), ("--rw", 0, True)):  # 2: dash's for a redirection
            with self.subTest(bind), tempfile.TemporaryDirectory() as folder:
                with open(os.path.join(folder, "there"), "w") as there:
                    there.write("read\n")
                ran = self.in_tree([f"{bind}={folder}:/bound", RELEASE, "sh", "-c", "cat /bound/there && : >/bound/made"])
                self.assertEqual((ran.returncode, ran.stdout), (status, "read\n"), ran.stderr[-3000:])
                self.assertEqual(os.path.exists(os.path.join(folder, "made")), made, ran.stderr[-3000:])

    def test_the_callers_faked_clock_reaches_the_command_or_it_is_not_run(self) -> None:
        skip_where(self, None if shutil.which("faketime") else "faketime is not installed"
                   " (tools/install-test-tools installs it)")
        faked = time.gmtime(time.time() + FAKED_DAYS * 24 * 60 * 60).tm_year
        # (the tree's packages, debian-tree's status, what the command or debian-tree says)
        cases: List[Tuple[List[str], int, str]] = [([], 1, "the tree has no libfaketime"),
                                                   (["--include=libfaketime"], 0, f"{faked}\n")]
        for include, status, said in cases:
            with self.subTest(include=include):
                ran = self.in_tree([*include, RELEASE, "date", "-u", "+%Y"], under=["faketime", f"+{FAKED_DAYS}days"])
                self.assertEqual(ran.returncode, status, ran.stderr[-3000:])
                self.assertIn(said, ran.stdout if status == 0 else ran.stderr)

    def test_a_command_is_run_for_a_caller_whose_path_is_under_tmp(self) -> None:
        with tempfile.TemporaryDirectory(dir="/tmp") as folder:
            ran = self.in_tree([RELEASE, "sh", "-c", "echo ran"], path=programs_under_tmp(folder))
            self.assertEqual((ran.returncode, ran.stdout), (0, "ran\n"), ran.stderr[-3000:])


class UsageErrors(unittest.TestCase):
    def test_a_usage_error_ends_with_2(self) -> None:
        # (the arguments, words of what it says)
        cases: List[Tuple[List[str], str]] = [
            ([], "Usage"), (["--can", "more"], "Usage"), ([RELEASE], "Usage"), (["--foreign=arm64"], "Usage"),
            (["--as-root"], "Usage"), (["--unknown", RELEASE, "true"], "unknown option --unknown")]
        for arguments, said in cases:
            with self.subTest(" ".join(arguments)):
                ran = subprocess.run([DEBIAN_TREE, *arguments], stdin=subprocess.DEVNULL, capture_output=True,
                                     text=True)
                self.assertEqual(ran.returncode, 2, ran.stderr)
                self.assertIn("tools/debian-tree --can" if said == "Usage" else said, ran.stderr)


class CacheCannotBeMade(unittest.TestCase):
    def test_can_says_so_with_3(self) -> None:
        skip_where(self, reason_it_cannot())
        # Under a file, where no one can make a folder.
        environment = {name: value for name, value in os.environ.items()
                       if name not in ("OWNER_DEMO_TREE_CACHE", "XDG_CACHE_HOME")}
        can = subprocess.run([DEBIAN_TREE, "--can"], env={**environment, "HOME": os.devnull},
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        self.assertEqual(can.returncode, 3, can.stderr)
        self.assertIn(f"cannot make a Debian tree here: the trees' cache {os.devnull}/.cache/owner-demo/mmdebstrap"
                      " cannot be made", can.stderr)


SUGGESTION = re.compile(r"usermod --add-subuids (\d+)-(\d+) --add-subgids (\d+)-(\d+) (\S+)$")
NEEDED = 65536  # a tree's users and groups, up to nobody's 65534
ADDUSERS_FIRST = 100000  # SUB_UID_MIN and SUB_GID_MIN: the ids below are the machine's own users'

# (what, /etc/subuid, /etc/subgid): the user nobody has none or too few.
TOO_FEW = [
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
# (what, /etc/subuid, /etc/subgid, whether PATH is a folder under /tmp alone): nobody has enough.
ENOUGH = [
    ("adduser's 65536, by name", "alice:100000:65536\nnobody:165536:65536\n", "nobody:165536:65536\n", False),
    ("adduser's 65536, by number", "65534:165536:65536\n", "alice:100000:65536\n65534:165536:65536\n", False),
    ("more, and PATH a folder under /tmp alone", "nobody:165536:70000\n", "nobody:165536:70000\n", True),
]


def ranges(lines: str) -> List[Tuple[int, int]]:
    """Each line's first and last id."""
    found = []
    for line in lines.splitlines():
        _, first, count = line.split(":")
        found.append((int(first), int(first) + int(count) - 1))
    return found


class CanAsNobody(unittest.TestCase):
    def setUp(self) -> None:
        skip_where(self, self.reason_it_cannot_run())

    def test_with_too_few_ids_the_range_it_suggests_is_free(self) -> None:
        for what, subuid, subgid in TOO_FEW:
            with self.subTest(what), tempfile.TemporaryDirectory() as fixtures:
                can = self.can_as_nobody(fixtures, subuid, subgid)
                said = " ".join(can.stderr.split())
                skip_where(self, None if "subordinate" in said else f"tools/debian-tree --can as nobody: {said}")
                self.assertEqual(can.returncode, 3, said)
                suggested = SUGGESTION.search(said)
                self.assertIsNotNone(suggested, said)
                assert suggested is not None
                first_uid, last_uid, first_gid, last_gid = (int(suggested.group(n)) for n in range(1, 5))
                self.assertEqual(suggested.group(5), "nobody", said)
                for kind, first, last, lines in (("user", first_uid, last_uid, subuid),
                                                 ("group", first_gid, last_gid, subgid)):
                    self.assertEqual(last - first + 1, NEEDED, f"{kind} ids: {said}")
                    for taken_first, taken_last in [(0, ADDUSERS_FIRST - 1), *ranges(lines)]:
                        self.assertTrue(last < taken_first or first > taken_last,
                                        f"{kind} ids {first}-{last} overlap {taken_first}-{taken_last}: {said}")

    def test_with_enough_ids_it_passes(self) -> None:
        for what, subuid, subgid, under_tmp in ENOUGH:
            with self.subTest(what), tempfile.TemporaryDirectory() as fixtures, \
                    tempfile.TemporaryDirectory(dir="/tmp") as programs:
                # A HOME where nobody can make the cache.
                home = os.path.join(fixtures, "home")
                os.mkdir(home)
                nobody = pwd.getpwnam("nobody")
                os.chown(home, nobody.pw_uid, nobody.pw_gid)
                can = self.can_as_nobody(fixtures, subuid, subgid, home, programs_under_tmp(programs) if under_tmp else None)
                self.assertEqual(can.returncode, 0, can.stderr)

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

    def can_as_nobody(self, fixtures: str, subuid: str, subgid: str, home: str = "/nonexistent",
                      path: Optional[str] = None) -> "subprocess.CompletedProcess[str]":
        """tools/debian-tree --can run by nobody with these files, HOME and PATH (by default root's)."""
        os.chmod(fixtures, 0o755)  # nobody reads the fixtures and runs the script from here
        for name, lines in (("subuid", subuid), ("subgid", subgid)):
            with open(os.path.join(fixtures, name), "w") as fixture:
                fixture.write(lines)
        script = shutil.copy(DEBIAN_TREE, fixtures)
        nobody = pwd.getpwnam("nobody")
        inside = ('mount --bind "$1/subuid" /etc/subuid && mount --bind "$1/subgid" /etc/subgid && shift'
                  ' && exec setpriv --reuid="$1" --regid="$2" --clear-groups env HOME="$3" PATH="$4" "$5" --can')
        environment = {name: value for name, value in os.environ.items()
                       if name not in ("OWNER_DEMO_TREE_CACHE", "XDG_CACHE_HOME")}
        return subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", inside, "sh",
                               fixtures, str(nobody.pw_uid), str(nobody.pw_gid), home,
                               path or os.environ["PATH"], script],
                              cwd="/", env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True)


if __name__ == "__main__":
    unittest.main()
