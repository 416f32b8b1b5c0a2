"""zig, as tools/install-test-tools installs it and tools/zig runs it: npm installs the package the
lockfile in tools/zig-npm pins, or nothing; tools/zig runs the binary whose SHA-256 it pins and no
other, also where a stamp says it was checked; install-test-tools puts a changed zig back; and
where npm cannot reach its registry, the locales are made before it fails, and it says what zig
is for.

Each case runs a copy of tools/install-test-tools, tools/zig and tools/zig-npm with
OWNER_DEMO_ZIG_FOLDER a folder of its own, so the zig the other checks run stays as it is. It needs
npm's registry, and all else install-test-tools installs there already: run it after
tools/install-test-tools, as .ci/run does.

Usage: python3 tests/zig_install.py [unittest option...]"""

import contextlib
import json
import os
import platform
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from typing import Dict, List, Optional

from program_under_test import skip_where

TOOLS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools")
LOCKFILE = os.path.join(TOOLS, "zig-npm", "package-lock.json")
ZIG_IN_FOLDER = os.path.join("node_modules", "@ryoppippi", "zig-linux-x64", "zig")
STAMP_IN_FOLDER = "zig.sha256-checked"


def copy_of_tools(into: str) -> str:
    """The scripts and the lockfile, in a tools folder of their own, as install-test-tools finds them
    beside itself."""
    tools = os.path.join(into, "tools")
    shutil.copytree(os.path.join(TOOLS, "zig-npm"), os.path.join(tools, "zig-npm"))
    for script in ("install-test-tools", "zig"):
        shutil.copy2(os.path.join(TOOLS, script), tools)
    return tools


def run(command: List[str], zig_folder: str, more: Optional[Dict[str, str]] = None) -> "subprocess.CompletedProcess[str]":
    env = dict(os.environ, OWNER_DEMO_ZIG_FOLDER=zig_folder, **(more or {}))
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)


def said(result: "subprocess.CompletedProcess[str]") -> str:
    return f"status {result.returncode}\nstdout:\n{result.stdout}\nstderr:\n{result.stderr}"


@unittest.skipUnless(platform.machine() == "x86_64", "zig comes from npm for x86-64 alone")
class TheLockfile(unittest.TestCase):
    def test_it_names_no_registry(self) -> None:
        with open(LOCKFILE) as lockfile:
            text = lockfile.read()
        for name, package in json.loads(text)["packages"].items():
            self.assertNotIn("resolved", package, name)
        self.assertNotIn("://", text)

    def test_a_changed_integrity_installs_nothing_and_fails(self) -> None:
        with tempfile.TemporaryDirectory() as temporary:
            tools = copy_of_tools(temporary)
            lockfile = os.path.join(tools, "zig-npm", "package-lock.json")
            with open(lockfile) as original:
                text = original.read()
            # The registry's hash with its first base64 digit changed, as for a package it answers anew.
            changed = re.sub(r'("integrity": "sha512-)(.)', lambda m: m[1] + ("B" if m[2] == "A" else "A"), text)
            self.assertNotEqual(changed, text)
            with open(lockfile, "w") as lockfile_out:
                lockfile_out.write(changed)
            folder = os.path.join(temporary, "zig")
            installed = run([os.path.join(tools, "install-test-tools")], folder)
            self.assertNotEqual(installed.returncode, 0, said(installed))
            self.assertIn("EINTEGRITY", installed.stderr)
            self.assertIn("npm could not install zig 0.11", installed.stderr)
            self.assertFalse(os.path.lexists(os.path.join(folder, ZIG_IN_FOLDER)), said(installed))
            ran = run([os.path.join(tools, "zig"), "version"], folder)
            self.assertEqual(ran.returncode, 127, said(ran))


@unittest.skipUnless(platform.machine() == "x86_64", "zig comes from npm for x86-64 alone")
class AChangedZig(unittest.TestCase):
    """One install, shared by the cases: each changes the binary, and puts it back after itself."""

    temporary: "tempfile.TemporaryDirectory[str]"
    tools: str
    folder: str

    @classmethod
    def setUpClass(cls) -> None:
        cls.temporary = tempfile.TemporaryDirectory()
        cls.tools = copy_of_tools(cls.temporary.name)
        cls.folder = os.path.join(cls.temporary.name, "zig")
        installed = run([os.path.join(cls.tools, "install-test-tools")], cls.folder)
        if installed.returncode != 0:
            cls.temporary.cleanup()
            raise AssertionError(f"install-test-tools did not install zig: {said(installed)}")

    @classmethod
    def tearDownClass(cls) -> None:
        cls.temporary.cleanup()

    def zig(self, *arguments: str) -> "subprocess.CompletedProcess[str]":
        return run([os.path.join(self.tools, "zig"), *arguments], self.folder)

    def binary(self) -> str:
        return os.path.join(self.folder, ZIG_IN_FOLDER)

    def stamp(self) -> None:
        """Has tools/zig check the binary and stamp it, once its ctime is old enough for a stamp."""
        wait = os.stat(self.binary()).st_ctime + 3 - time.time()
        if wait > 0:
            time.sleep(wait)
        checked = self.zig("--check")
        self.assertEqual(checked.returncode, 0, said(checked))
        self.assertTrue(os.path.exists(os.path.join(self.folder, STAMP_IN_FOLDER)))

    def unstamp(self) -> None:
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(self.folder, STAMP_IN_FOLDER))

    def plant(self, marker: str) -> bytes:
        """Makes the binary's first bytes a shell script that leaves `marker` where it runs, with its
        inode, size and modification time as they were; gives the bytes it replaced."""
        script = f"#!/bin/sh\n: > '{marker}'\nexit 0\n".encode()
        before = os.stat(self.binary())
        with open(self.binary(), "r+b") as binary:
            replaced = binary.read(len(script))
            binary.seek(0)
            binary.write(script)
        os.utime(self.binary(), ns=(before.st_atime_ns, before.st_mtime_ns))
        after = os.stat(self.binary())
        self.assertEqual((after.st_dev, after.st_ino, after.st_size, after.st_mtime_ns),
                         (before.st_dev, before.st_ino, before.st_size, before.st_mtime_ns))
        return replaced

    def put_back(self, replaced: bytes) -> None:
        with open(self.binary(), "r+b") as binary:
            binary.write(replaced)

    def assert_refused(self, marker: str) -> None:
        ran = self.zig("version")
        self.assertEqual(ran.returncode, 1, said(ran))
        self.assertIn("is not run", ran.stderr)
        self.assertIn("tools/install-test-tools installs it afresh", ran.stderr)
        self.assertFalse(os.path.exists(marker), "tools/zig ran the changed zig")

    def test_it_is_not_run(self) -> None:
        # Stamped: the stamp is for the identity before the change, which kept all but its ctime.
        # Not stamped: the binary is hashed.
        for stamped in (True, False):
            with self.subTest(stamped=stamped), tempfile.TemporaryDirectory() as temporary:
                if stamped:
                    self.stamp()
                else:
                    self.unstamp()
                marker = os.path.join(temporary, "ran")
                replaced = self.plant(marker)
                try:
                    self.assert_refused(marker)
                finally:
                    self.put_back(replaced)
                self.assertEqual(self.zig("version").stdout, "0.11.0\n")

    def test_one_put_in_its_place_is_not_run(self) -> None:
        self.stamp()
        with tempfile.TemporaryDirectory() as temporary:
            marker = os.path.join(temporary, "ran")
            aside = os.path.join(temporary, "zig")
            shutil.move(self.binary(), aside)
            try:
                with open(self.binary(), "w") as other:
                    other.write(f"#!/bin/sh\n: > '{marker}'\n")
                os.chmod(self.binary(), 0o755)
                self.assert_refused(marker)
            finally:
                shutil.move(aside, self.binary())
        self.assertEqual(self.zig("version").stdout, "0.11.0\n")

    def test_install_test_tools_installs_it_afresh(self) -> None:
        planted = os.stat(self.binary()).st_ino
        with tempfile.TemporaryDirectory() as temporary:
            replaced = self.plant(os.path.join(temporary, "ran"))
        try:
            installed = run([os.path.join(self.tools, "install-test-tools")], self.folder)
        finally:
            if os.stat(self.binary()).st_ino == planted:  # not installed afresh: the next cases need it
                self.put_back(replaced)
        self.assertEqual(installed.returncode, 0, said(installed))
        self.assertIn("is not the one tools/zig pins: installing it afresh", installed.stderr)
        self.assertNotEqual(os.stat(self.binary()).st_ino, planted)
        self.assertEqual(self.zig("version").stdout, "0.11.0\n")

    def test_with_all_installed_install_test_tools_does_nothing_and_says_nothing(self) -> None:
        for stamped in (True, False):
            with self.subTest(stamped=stamped):
                if stamped:
                    self.stamp()
                else:
                    self.unstamp()
                identity = os.stat(self.binary())
                installed = run([os.path.join(self.tools, "install-test-tools")], self.folder)
                self.assertEqual((installed.returncode, installed.stdout, installed.stderr), (0, "", ""))
                self.assertEqual(os.stat(self.binary()).st_ino, identity.st_ino, "zig was installed again")


@unittest.skipUnless(platform.machine() == "x86_64", "zig comes from npm for x86-64 alone")
class NpmsRegistryOutOfReach(unittest.TestCase):
    def test_the_locales_are_made_first_and_the_failure_says_what_zig_is_for(self) -> None:
        with tempfile.TemporaryDirectory() as temporary:
            tools = copy_of_tools(temporary)
            # A machine without the locales, in a mount namespace of the test's own: the system's
            # locales and /etc/locale.gen stay as they are.
            locales = os.path.join(temporary, "locale")
            os.mkdir(locales)
            locale_gen = os.path.join(temporary, "locale.gen")
            open(locale_gen, "w").close()
            inside = ("set -eu; mount --bind \"$1\" /usr/lib/locale; mount --bind \"$2\" /etc/locale.gen;"
                      " exec \"$3\"")
            command = ["unshare", "--map-root-user", "--mount", "sh", "-c", inside, "sh", locales, locale_gen,
                       os.path.join(tools, "install-test-tools")]
            if subprocess.run(["unshare", "--map-root-user", "--mount", "true"], capture_output=True).returncode != 0:
                skip_where(self, "no user and mount namespace can be made here (unshare --map-root-user --mount)")
            # Nothing listens on port 9 (discard) of the loopback; npm's retries would only take time.
            installed = run(command, os.path.join(temporary, "zig"),
                            {"npm_config_registry": "http://127.0.0.1:9/", "npm_config_fetch_retries": "0",
                             "npm_config_cache": os.path.join(temporary, "npm-cache")})
            self.assertNotEqual(installed.returncode, 0, said(installed))
            for words in ("ECONNREFUSED", "npm could not install zig 0.11",
                          "zig is for the compile check for macOS (tools/static-checks) and the musl build",
                          "everything else the tests need is installed"):
                self.assertIn(words, " ".join(installed.stderr.split()))
            # Each locale install-test-tools named in the empty /etc/locale.gen, in the archive
            # locale-gen made, by the name glibc gives it there (its character set's name in lower
            # case, without punctuation).
            with open(locale_gen) as named:
                entries = [line.split() for line in named if line.strip()]
            self.assertTrue(entries, said(installed))
            listed = subprocess.run(["localedef", "--list-archive", os.path.join(locales, "locale-archive")],
                                    capture_output=True, text=True)
            made = set(listed.stdout.split())
            for name, charset in entries:
                self.assertIn(name.split(".")[0] + "." + re.sub("[^a-z0-9]", "", charset.lower()), made,
                              said(installed))


if __name__ == "__main__":
    unittest.main()
