"""A plain configure of the sources where GoogleTest is missing: it builds the program alone and
says that the tests are off; with the tests required, as the presets that run them have it, it
stops instead, so that tests never drop out of a build that means to run them.

Usage: configure_without_googletest.py CMAKE SOURCE_DIR [CMAKE_OPTION...]   (the build's compiler and flags)"""

import os
import subprocess
import sys
import tempfile
import unittest
from typing import List

CMAKE, SOURCE, BUILD_OPTIONS = sys.argv[1], sys.argv[2], sys.argv[3:]
# GoogleTest made unfindable, as on a system that lacks it; no Windows programs, which need nothing
# of it and take long to build.
WITHOUT_GOOGLETEST = ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DOWNER_DEMO_WINDOWS_PROGRAMS=OFF"]


def configure(folder: str, options: List[str]) -> "subprocess.CompletedProcess[str]":
    return subprocess.run([CMAKE, "-S", SOURCE, "-B", folder, *BUILD_OPTIONS, *WITHOUT_GOOGLETEST, *options],
                          capture_output=True, text=True)


class ConfigureWithoutGoogleTest(unittest.TestCase):
    def test_a_plain_configure_builds_the_program_and_says_the_tests_are_off(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            configured = configure(folder, [])
            self.assertEqual(configured.returncode, 0, configured.stderr)
            self.assertIn("The tests are off: GoogleTest is not installed", " ".join(configured.stderr.split()))
            built = subprocess.run([CMAKE, "--build", folder, "--target", "owner_demo"], capture_output=True, text=True)
            self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
            self.assertTrue(os.access(os.path.join(folder, "owner_demo"), os.X_OK))

    def test_with_the_tests_required_the_configure_stops(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            configured = configure(folder, ["-DOWNER_DEMO_REQUIRE_TESTS=ON"])
            self.assertNotEqual(configured.returncode, 0, "configured without GoogleTest, the tests required")
            self.assertIn("GTest", configured.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
