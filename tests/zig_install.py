"""zig, as tools/install-test-tools installs it: npm installs the package the lockfile in tools/zig-npm
pins, or nothing; install-test-tools removes a zig npm installed whose SHA-256 is not the one it
pins, and installs afresh one changed since its install, each a failure in CI or not; and where npm
cannot reach its registry, the locales are made first, and it says what zig is for and ends with 0,
but with 1 in CI. The version is the one tools/zig-npm/package.json pins.

Each case runs a copy of tools/install-test-tools, tools/zig and tools/zig-npm with
OWNER_DEMO_ZIG_FOLDER a folder of its own, so the zig the other checks run stays as it is. It needs
npm's registry, and all else install-test-tools installs there already: run it after
tools/install-test-tools, as .ci/run does.

Usage: python3 tests/zig_install.py [unittest option...]"""

import itertools
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from typing import Dict, List, Optional

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from locales import listed_locales
from program_under_test import skip_where

TOOLS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools")
LOCKFILE = os.path.join(TOOLS, "zig-npm", "package-lock.json")
with open(os.path.join(TOOLS, "zig-npm", "package.json")) as manifest:
    (VERSION,) = json.load(manifest)["dependencies"].values()
# CI's values: unset, and set as .ci/run sets it.
CI_OR_NOT = (None, "true")


def copy_of_tools(into: str) -> str:
    """The scripts, the lockfile and the list of mingw-w64's packages, in a tools folder of their own,
    and the list of the locales beside it, as install-test-tools finds them."""
    tools = os.path.join(into, "tools")
    shutil.copytree(os.path.join(TOOLS, "zig-npm"), os.path.join(tools, "zig-npm"))
    for script in ("install-test-tools", "zig", "mingw-w64-packages.txt"):
        shutil.copy2(os.path.join(TOOLS, script), tools)
    os.mkdir(os.path.join(into, "tests"))
    shutil.copy2(os.path.join(TOOLS, "..", "tests", "locales.txt"), os.path.join(into, "tests"))
    return tools


def run(command: List[str], zig_folder: str, more: Optional[Dict[str, str]] = None,
        ci: Optional[str] = None) -> "subprocess.CompletedProcess[str]":
    """`command` with CI set to `ci`, or unset for None."""
    env = dict(os.environ, OWNER_DEMO_ZIG_FOLDER=zig_folder, **(more or {}))
    env.pop("CI", None)
    if ci is not None:
        env["CI"] = ci
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)


def said(result: "subprocess.CompletedProcess[str]") -> str:
    return f"status {result.returncode}\nstdout:\n{result.stdout}\nstderr:\n{result.stderr}"


def binary(tools: str, zig_folder: str) -> str:
    """Where zig's binary is in `zig_folder`, installed or not, as tools/zig says."""
    return run([os.path.join(tools, "zig"), "--binary"], zig_folder).stdout.strip()


def change_a_digit(path: str, before: str) -> None:
    """Changes the digit after the first match of the pattern `before` in the file `path`: a hash
    that names something else."""
    with open(path) as original:
        text = original.read()
    changed = re.sub(f"({before})(.)", lambda match: match[1] + ("b" if match[2] == "a" else "a"), text, count=1)
    if changed == text:
        raise AssertionError(f"{before} is not in {path}")
    with open(path, "w") as rewritten:
        rewritten.write(changed)


@unittest.skipUnless(platform.machine() == "x86_64", "zig comes from npm for x86-64 alone")
class TheLockfile(unittest.TestCase):
    def test_it_names_no_registry(self) -> None:
        with open(LOCKFILE) as lockfile:
            text = lockfile.read()
        for name, package in json.loads(text)["packages"].items():
            self.assertNotIn("resolved", package, name)
        self.assertNotIn("://", text)

    def test_a_zig_other_than_the_pinned_one_is_not_left_installed(self) -> None:
        """The lockfile's hash changed, as for a package the registry answers anew, npm installs
        nothing; the binary's SHA-256 changed in install-test-tools, as where the lockfile names
        another zig than it, install-test-tools removes the one npm installed. Either fails, in CI
        or not."""
        # (what changed, in which file, before which text, what install-test-tools says, what it must not)
        two_zigs = "tools/zig-npm/package-lock.json and install-test-tools name two different zigs"
        cases = (
            ("the package's hash", os.path.join("zig-npm", "package-lock.json"), '"integrity": "sha512-',
             ("EINTEGRITY", "a zig package other than the one tools/zig-npm/package-lock.json pins"), two_zigs),
            ("the binary's SHA-256", "install-test-tools", "pinned_zig=", ("and is removed", two_zigs),
             "npm could not install"),
        )
        for (changed, path, before, words, not_said), ci in itertools.product(cases, CI_OR_NOT):
            with self.subTest(changed, CI=ci), tempfile.TemporaryDirectory() as temporary:
                tools = copy_of_tools(temporary)
                change_a_digit(os.path.join(tools, path), before)
                folder = os.path.join(temporary, "zig")
                installed = run([os.path.join(tools, "install-test-tools")], folder, ci=ci)
                self.assertEqual(installed.returncode, 1, said(installed))
                for said_so in words:
                    self.assertIn(said_so, " ".join(installed.stderr.split()))
                self.assertNotIn(not_said, " ".join(installed.stderr.split()))
                self.assertFalse(os.path.lexists(binary(tools, folder)), said(installed))
                ran = run([os.path.join(tools, "zig"), "version"], folder)
                self.assertEqual(ran.returncode, 127, said(ran))


@unittest.skipUnless(platform.machine() == "x86_64", "zig comes from npm for x86-64 alone")
class AChangedZig(unittest.TestCase):
    """One install, shared by the cases."""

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

    def install(self) -> "subprocess.CompletedProcess[str]":
        return run([os.path.join(self.tools, "install-test-tools")], self.folder)

    def zig_version(self) -> str:
        return run([os.path.join(self.tools, "zig"), "version"], self.folder).stdout

    def test_install_test_tools_installs_it_afresh(self) -> None:
        zig = binary(self.tools, self.folder)
        planted = os.stat(zig).st_ino
        with open(zig, "r+b") as changed:  # its first bytes a shell script's
            replaced = changed.read(10)
            changed.seek(0)
            changed.write(b"#!/bin/sh\n")
        try:
            installed = self.install()
        finally:
            if os.stat(zig).st_ino == planted:  # not installed afresh: the next cases need it
                with open(zig, "r+b") as put_back:
                    put_back.write(replaced)
        self.assertEqual(installed.returncode, 0, said(installed))
        self.assertIn(f"is not the zig {VERSION} it pins: installing it afresh", installed.stderr)
        self.assertNotEqual(os.stat(zig).st_ino, planted)
        self.assertEqual(self.zig_version(), VERSION + "\n")

    def test_with_all_installed_install_test_tools_does_nothing_and_says_nothing(self) -> None:
        identity = os.stat(binary(self.tools, self.folder)).st_ino
        installed = self.install()
        self.assertEqual((installed.returncode, installed.stdout, installed.stderr), (0, "", ""))
        self.assertEqual(os.stat(binary(self.tools, self.folder)).st_ino, identity, "zig was installed again")
        self.assertEqual(self.zig_version(), VERSION + "\n")


@unittest.skipUnless(platform.machine() == "x86_64", "zig comes from npm for x86-64 alone")
class NpmsRegistryOutOfReach(unittest.TestCase):
    def test_the_locales_are_made_first_and_zig_is_left_out_saying_what_it_is_for_but_in_ci(self) -> None:
        """Without CI, install-test-tools ends with 0, so that the README's test line goes on to the
        checks, which need no zig; in CI, which builds for musl, it fails. Run first without CI, on a
        machine without the locales; then with CI, the locales made."""
        with tempfile.TemporaryDirectory() as temporary:
            tools = copy_of_tools(temporary)
            # A machine without the locales, in a mount namespace of the test's own: the system's
            # locales and /etc/locale.gen stay as they are.
            locales = os.path.join(temporary, "locale")
            os.mkdir(locales)
            # As Debian's /etc/locale.gen is, every locale there but commented out.
            listed = {name: charset for name, charset in listed_locales().items() if charset is not None}
            locale_gen = os.path.join(temporary, "locale.gen")
            with open(locale_gen, "w") as commented:
                commented.writelines(f"# {name} {charset}\n" for name, charset in listed.items())
            inside = ("set -eu; mount --bind \"$1\" /usr/lib/locale; mount --bind \"$2\" /etc/locale.gen;"
                      " exec \"$3\"")
            command = ["unshare", "--map-root-user", "--mount", "sh", "-c", inside, "sh", locales, locale_gen,
                       os.path.join(tools, "install-test-tools")]
            if subprocess.run(["unshare", "--map-root-user", "--mount", "true"], capture_output=True).returncode != 0:
                skip_where(self, "no user and mount namespace can be made here (unshare --map-root-user --mount)")
            # Nothing listens on port 9 (discard) of the loopback; npm's retries would only take time.
            npm_out_of_reach = {"npm_config_registry": "http://127.0.0.1:9/", "npm_config_fetch_retries": "0",
                                "npm_config_cache": os.path.join(temporary, "npm-cache")}
            # (CI, the status, whether it says the checks need no zig)
            for ci, status, goes_on in ((None, 0, True), ("true", 1, False)):
                installed = run(command, os.path.join(temporary, "zig"), npm_out_of_reach, ci)
                with self.subTest(CI=ci):
                    self.assertEqual(installed.returncode, status, said(installed))
                    for words in ("ECONNREFUSED", f"npm could not install zig {VERSION}",
                                  "zig is for the compile check for macOS (tools/static-checks) and the musl build",
                                  "everything else the tests need is installed"):
                        self.assertIn(words, " ".join(installed.stderr.split()))
                    self.assertEqual("the default preset's checks need no zig" in installed.stderr, goes_on,
                                     said(installed))
                    self.assertFalse(os.path.lexists(binary(tools, os.path.join(temporary, "zig"))))
            # Each locale of the list named in /etc/locale.gen, and in the archive locale-gen made,
            # by the name glibc gives it there (its character set's name in lower case, without
            # punctuation).
            with open(locale_gen) as named:
                entries = [line.split() for line in named if line.strip() and not line.startswith("#")]
            self.assertEqual(sorted(name for name, _ in entries), sorted(listed), said(installed))
            archive = subprocess.run(["localedef", "--list-archive", os.path.join(locales, "locale-archive")],
                                     capture_output=True, text=True)
            made = set(archive.stdout.split())
            for name, charset in entries:
                self.assertIn(name.split(".")[0] + "." + re.sub("[^a-z0-9]", "", charset.lower()), made,
                              said(installed))


if __name__ == "__main__":
    unittest.main()
