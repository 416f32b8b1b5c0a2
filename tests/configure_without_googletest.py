"""A plain configure of the sources where GoogleTest is missing: it builds the program alone and
says that the tests are off; with the tests required, as the presets that run them have it, it
stops instead, so that tests never drop out of a build that means to run them.

Usage: configure_without_googletest.py CMAKE SOURCE_DIR [CMAKE_OPTION...]   (the build's compiler and flags)"""

import os
import subprocess
import sys
import tempfile
import unittest
from typing import Dict, List

CMAKE, SOURCE, BUILD_OPTIONS = sys.argv[1], sys.argv[2], sys.argv[3:]
# The build's compiler, or its toolchain file, and flags, as -DNAME=VALUE: the plain configure keeps each.
GIVEN = dict(option[len("-D"):].split("=", 1) for option in BUILD_OPTIONS if option.startswith("-D"))
# GoogleTest made unfindable, as on a system that lacks it; no Windows programs, which need nothing
# of it and take long to build.
WITHOUT_GOOGLETEST = ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DOWNER_DEMO_WINDOWS_PROGRAMS=OFF"]


def configure(folder: str, options: List[str]) -> "subprocess.CompletedProcess[str]":
    return subprocess.run([CMAKE, "-S", SOURCE, "-B", folder, *BUILD_OPTIONS, *WITHOUT_GOOGLETEST, *options],
                          capture_output=True, text=True)


def cache(folder: str) -> Dict[str, str]:
    """The variables of the CMakeCache.txt in `folder`, by name."""
    variables: Dict[str, str] = {}
    with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8") as lines:
        for line in lines:
            name, equals, value = line.rstrip("\n").partition("=")
            if equals and not line.startswith(("#", "//")):
                variables[name.split(":", 1)[0]] = value
    return variables


class ConfigureWithoutGoogleTest(unittest.TestCase):
    def test_a_plain_configure_builds_the_program_and_says_the_tests_are_off(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            configured = configure(folder, [])
            self.assertEqual(configured.returncode, 0, configured.stderr)
            self.assertIn("The tests are off: GoogleTest is not installed", " ".join(configured.stderr.split()))
            cached = cache(folder)
            self.assertEqual({name: cached.get(name) for name in GIVEN}, GIVEN, "not the build's compiler and flags")
            built = subprocess.run([CMAKE, "--build", folder, "--target", "owner_demo"], capture_output=True, text=True)
            self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
            self.assertTrue(os.access(os.path.join(folder, "owner_demo"), os.X_OK))

    def test_with_the_tests_required_the_configure_stops(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            configured = configure(folder, ["-DOWNER_DEMO_REQUIRE_TESTS=ON"])
            self.assertNotEqual(configured.returncode, 0, "configured without GoogleTest, the tests required")
            self.assertIn("GTest", configured.stderr)


if __name__ == "__main__":
    if not ({"CMAKE_CXX_FLAGS", "CMAKE_EXE_LINKER_FLAGS"} <= GIVEN.keys()
            and GIVEN.keys() & {"CMAKE_CXX_COMPILER", "CMAKE_TOOLCHAIN_FILE"}):
        sys.exit(f"{sys.argv[0]}: the build's CMAKE_CXX_COMPILER or CMAKE_TOOLCHAIN_FILE, CMAKE_CXX_FLAGS and "
                 f"CMAKE_EXE_LINKER_FLAGS are not all given: {BUILD_OPTIONS}")
    unittest.main(argv=sys.argv[:1])
