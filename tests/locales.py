"""The locales the program runs under in the checks, and what it shows under each."""

import functools
import os
import subprocess

from expected_output import LINES

# Locales that name no character set, where the program takes the terminal to be UTF-8: none set
# at all (None), C, POSIX, and ones that are not installed, also where the name says UTF-8, as
# LANG often is in a container that has no locales.
NAMING_NO_CHARACTER_SET = (None, "C", "POSIX", "xx_XX.not-installed", "xx_XX.UTF-8")


def environment(locale):
    """This process's environment with `locale` in force (None: no locale variable at all; a tuple
    of (variable, value) pairs: those variables as they are; otherwise LC_ALL's value) and
    nothing else about the locale set, so that the machine's own LANG never changes what a check
    sees."""
    env = {name: value for name, value in os.environ.items()
           if not (name.startswith("LC_") or name in ("LANG", "LANGUAGE"))}
    if isinstance(locale, tuple):
        env.update(locale)
    elif locale is not None:
        env["LC_ALL"] = locale
    return env


def ctype_locale(locale):
    """The locale `locale` gives the LC_CTYPE category: for variables, the value of LC_ALL, LC_CTYPE
    or LANG, the first set and not empty, as setlocale reads them; the other categories' variables
    have no say in the character set."""
    if not isinstance(locale, tuple):
        return locale
    variables = dict(locale)
    return next((variables[name] for name in ("LC_ALL", "LC_CTYPE", "LANG") if variables.get(name)), None)


@functools.lru_cache(maxsize=None)  # one run of locale(1) a locale, however many checks ask
def character_set(locale):
    """The character set `locale` names, or None where the locale is not installed."""
    result = subprocess.run(["locale", "charmap"], env=environment(ctype_locale(locale)), capture_output=True,
                            text=True)
    if result.returncode != 0 or result.stderr:
        return None
    return result.stdout.strip()


# Whether the program's C library has only UTF-8 locales, as musl has: a terminal whose locale names
# another character set is UTF-8 there, by design. CMake tells it, as the library told it
# (c_library_facts.cpp).
ONLY_UTF8_LOCALES = os.environ.get("OWNER_DEMO_ONLY_UTF8_LOCALES") == "1"


def missing(locale):
    """Why a check under `locale` cannot run here, or None where it can."""
    if ctype_locale(locale) in NAMING_NO_CHARACTER_SET:
        return None
    if character_set(locale) is None:
        return f"locale {locale} is not installed"
    if ONLY_UTF8_LOCALES and character_set(locale) != "UTF-8":
        return (f"the program's C library has only UTF-8 locales, as musl has: a terminal in {character_set(locale)}"
                " gets UTF-8 there, by design")
    return None


def terminal_character_set(locale):
    """The character set of a terminal under `locale`, as the program takes it."""
    return "UTF-8" if ctype_locale(locale) in NAMING_NO_CHARACTER_SET else character_set(locale)


def shown_in(locale):
    """The eight lines as a terminal under `locale` gets them: the headings in its character set, a
    character it lacks as '?', the owner lines as they are."""
    charmap = terminal_character_set(locale)
    return b"".join(line.decode("cp866").encode(charmap, "replace") + b"\n" for line in LINES)
