"""The record of what built the packages, owner-demo-VERSION.buildinfo, in Debian's control format:
its own paragraph (the sources, the commit and any uncommitted change, SOURCE_DATE_EPOCH, the DEB_*
variables, every package make-packages set out to make, made or not), one for each tree the
packages were built in (the packages it was given for the build, every package installed there,
with its version), and one for each package made (where it was built, the flags its program was
compiled and linked with). Its field names are here alone: tools/make-packages writes the record with this
module from the parts it gathers, and tools/check-packages reads it with it.

The parts, in a folder: `tree/` for the Debian tree and `here/` for this machine, each with
`installed` (`dpkg-query -W -f '${binary:Package} ${Version}\\n'` of its packages) and a folder for
each package built there, numbered in the order made, as tools/build-package writes it (a package
not made has no `package` there).

Usage: python3 tools/build_record.py PARTS --source=ARCHIVE --version=VERSION --commit=COMMIT
           --changes=GIT_STATUS --source-date-epoch=TIME [--environment=VARIABLE=VALUE]...
           [--package=FILE]... --tree=NAME --release=RELEASE --include=PACKAGE,... --build-path=DIR
           --here-include=PACKAGE,...    (the record, on stdout)
"""

import argparse
import os
import sys
from typing import Dict, List, Tuple, Union

FORMAT = "Format"
SOURCE = "Source"
VERSION = "Version"
COMMIT = "Commit"
CHANGES = "Uncommitted-Changes"
EPOCH = "Source-Date-Epoch"
ENVIRONMENT = "Environment"
PACKAGES = "Packages"
TREE = "Tree"
RELEASE = "Debian-Release"
INCLUDE = "Include"
BUILD_PATH = "Build-Path"
INSTALLED = "Installed"
PACKAGE = "Package"
BUILT_IN = "Built-In"
HOST_ARCH = "DEB_HOST_ARCH"
COMPILE = "Compile"
LINK = "Link"

THE_FORMAT = "owner-demo-buildinfo 1"
NO_CHANGES = "none"
# The tree of the packages built outside the Debian tree, with this machine's tools.
HERE = "this machine"

Paragraph = Dict[str, str]
# A field written as a value on its line, or as lines of their own below its name.
Field = Tuple[str, Union[str, List[str]]]


def paragraph(fields: List[Field]) -> str:
    return "".join(f"{name}: {value}\n" if isinstance(value, str)
                   else f"{name}:\n" + "".join(f" {line}\n" for line in value) for name, value in fields)


def lines_of(path: str) -> List[str]:
    with open(path) as file:
        return file.read().splitlines()


def builds(folder: str, built_in: str) -> List[str]:
    """The paragraphs of the packages built in a tree, from its folder of parts."""
    numbers = sorted((name for name in os.listdir(folder) if name.isdigit()), key=int)
    paragraphs = []
    for part in (os.path.join(folder, number) for number in numbers):
        if not os.path.exists(os.path.join(part, "package")):
            continue  # not made
        fields: List[Field] = [(PACKAGE, lines_of(os.path.join(part, "package"))[0]), (BUILT_IN, built_in)]
        if os.path.exists(os.path.join(part, "deb-host-arch")):
            fields.append((HOST_ARCH, lines_of(os.path.join(part, "deb-host-arch"))[0]))
        fields.append((COMPILE, lines_of(os.path.join(part, "compile"))))
        fields += [(LINK, line) for line in lines_of(os.path.join(part, "link"))]
        paragraphs.append(paragraph(fields))
    return paragraphs


def write(parts: str, arguments: argparse.Namespace) -> str:
    changes = arguments.changes.splitlines()
    paragraphs = [paragraph([(FORMAT, THE_FORMAT), (SOURCE, arguments.source), (VERSION, arguments.version),
                             (COMMIT, arguments.commit), (CHANGES, changes or NO_CHANGES),
                             (EPOCH, arguments.source_date_epoch), (ENVIRONMENT, arguments.environment),
                             (PACKAGES, arguments.package)])]
    made = []
    # Each tree's folder of parts, its name and its other fields.
    places: List[Tuple[str, str, List[Field]]] = [
        ("tree", arguments.tree, [(RELEASE, arguments.release), (INCLUDE, arguments.include),
                                  (BUILD_PATH, arguments.build_path)]),
        ("here", HERE, [(INCLUDE, arguments.here_include)])]
    for folder, tree, fields in places:
        folder = os.path.join(parts, folder)
        if os.path.exists(os.path.join(folder, "installed")):
            paragraphs.append(paragraph([(TREE, tree), *fields,
                                         (INSTALLED, lines_of(os.path.join(folder, "installed")))]))
        if os.path.isdir(folder):
            made += builds(folder, tree)
    return "\n".join(paragraphs + made)


def read(path: str) -> List[Paragraph]:
    """The record's paragraphs, its own first, each field by name, as python3-debian reads a control
    file; a field's lines below its name are joined to it, each on a line of its own. (Imported
    here: make-packages writes the record with any python3, check-packages reads it with Debian's.)"""
    from debian.deb822 import Deb822

    with open(path) as file:
        return [dict(paragraph) for paragraph in Deb822.iter_paragraphs(file)]


def lines(value: str) -> List[str]:
    """The lines of a field written below its name."""
    return [line.strip() for line in value.splitlines() if line.strip()]


def trees(record: List[Paragraph]) -> Dict[str, Paragraph]:
    """The record's trees, by name."""
    return {paragraph[TREE]: paragraph for paragraph in record if TREE in paragraph}


def packages(record: List[Paragraph]) -> Dict[str, Paragraph]:
    """The record's packages' builds, by the package's file name."""
    return {paragraph[PACKAGE]: paragraph for paragraph in record if PACKAGE in paragraph}


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("parts")
    for option in ("source", "version", "commit", "changes", "source-date-epoch", "tree", "release", "include",
                   "build-path", "here-include"):
        parser.add_argument("--" + option, required=True)
    for option in ("environment", "package"):
        parser.add_argument("--" + option, action="append", default=[])
    arguments = parser.parse_args()
    sys.stdout.write(write(arguments.parts, arguments))


if __name__ == "__main__":
    main()
