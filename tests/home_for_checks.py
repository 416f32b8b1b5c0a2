"""The home the checks run with: a new, empty folder, made before them, and after them a check that
they left it empty, as a check writes into the build tree alone and never into the user's home
(wine, left to itself, puts menus, desktop entries and MIME types there at each start).

Usage: home_for_checks.py make FOLDER    (the folder, made anew and empty)
       home_for_checks.py check FOLDER   (fails where anything is in it, and names what)"""

import os
import shutil
import sys
from typing import List


def contents(folder: str) -> List[str]:
    """Every file and folder under `folder`, by its path in it."""
    found = []
    for place, folders, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(place, name), folder) for name in folders + files]
    return sorted(found)


if __name__ == "__main__":
    action, home = sys.argv[1:]
    if action == "make":
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
    else:
        written = contents(home)
        if written:
            sys.exit(f"the checks wrote into their HOME, {home}, which they must leave empty:\n  "
                     + "\n  ".join(written))
        print(f"nothing in the checks' HOME, {home}")
