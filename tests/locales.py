"""The locales the program runs under in the checks, and what it shows under each."""

import functools
import os
import subprocess

from expected_output import LINES


def environment(locale):
    """This process's environment with `locale` in force and nothing else about the locale set, so
    that the machine's own LANG never changes what a check sees."""
    env = {name: value for name, value in os.environ.items()
           if not (name.startswith("LC_") or name in ("LANG", "LANGUAGE"))}
    env["LC_ALL"] = locale
    return env


@functools.lru_cache(maxsize=None)  # one run of locale(1) a locale, however many checks ask
def character_set(locale):
    """The character set `locale` names, or None where the locale is not installed."""
    result = subprocess.run(["locale", "charmap"], env=environment(locale), capture_output=True, text=True)
    if result.returncode != 0 or result.stderr:
        return None
    return result.stdout.strip()


def shown_in(locale):
    """The eight lines as a terminal under `locale` gets them: the headings in its character set,
    the owner lines as they are. The C and POSIX locales say nothing of the terminal: the 866 bytes."""
    charmap = None if locale in ("C", "POSIX") else character_set(locale)
    lines = LINES if charmap is None else [line.decode("cp866").encode(charmap, "replace") for line in LINES]
    return b"".join(line + b"\n" for line in lines)
