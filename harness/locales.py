"""The locales the program runs under in the checks (tests/locales.txt lists them), and what it shows
under each. A locale is the locale variables set, as (variable, value) pairs, and nothing else
about the locale: lc_all(name) for the usual LC_ALL alone, () for no locale variable at all."""

import functools
import os
import re
import subprocess
from typing import Dict, Optional, Tuple

from expected_output import LINES
from program_under_test import ByDesign, Reason

Locale = Tuple[Tuple[str, str], ...]

NO_LOCALE_VARIABLE = "unset"  # locales.txt's name for no locale variable at all


def listed_locales() -> Dict[str, Optional[str]]:
    """The locales of locales.txt, each with the character set it names, None where it names none."""
    listed: Dict[str, Optional[str]] = {}
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "locales.txt")) as lines:
        for line in lines:
            if line.strip() and not line.startswith("#"):
                name, character_set = line.split()
                listed[name] = None if character_set == "-" else character_set
    return listed


def the_listed(character_set: Optional[str], name: Optional[str] = None) -> str:
    """The one locale of locales.txt that names `character_set` (None: none), and where given whose
    name the pattern `name` matches all of; fails where the list has no such locale or several, so
    that the checks name each locale they need by what it is for, and the list alone by its name."""
    found = [listed for listed, named in listed_locales().items()
             if named == character_set and (name is None or re.fullmatch(name, listed))]
    if len(found) != 1:
        raise LookupError(f"tests/locales.txt lists {len(found)} locales naming {character_set or 'no character set'}"
                          + (f" of a name {name}" if name else "") + f", not one: {found}")
    return found[0]


# The locales the checks need by name, taken from the list: UTF-8 with no language, and Russian, as
# wine needs it to be a Russian system; the single-byte KOI8-R; GB18030, whose characters are one,
# two or four bytes; ISO-8859-1, which lacks Cyrillic; and one not installed though its name says
# UTF-8.
UTF8 = the_listed("UTF-8", r"C\..*")
RUSSIAN_UTF8 = the_listed("UTF-8", r"ru_RU\..*")
KOI8_R = the_listed("KOI8-R")
GB18030 = the_listed("GB18030")
LATIN_1 = the_listed("ISO-8859-1")
WINDOWS_1251 = the_listed("CP1251")
NOT_INSTALLED_UTF8 = the_listed(None, r".*\.UTF-8")

# Locales that name no character set, where the program takes the terminal to be UTF-8: none set
# at all (None), and those locales.txt says name none.
NAMING_NO_CHARACTER_SET = (None, *(name for name, character_set in listed_locales().items()
                                   if character_set is None and name != NO_LOCALE_VARIABLE))


def lc_all(name: str) -> Locale:
    return (("LC_ALL", name),)


def by_name(name: str) -> Locale:
    """The locale locales.txt names so: LC_ALL alone, or no locale variable at all."""
    return () if name == NO_LOCALE_VARIABLE else lc_all(name)


def environment(locale: Locale) -> Dict[str, str]:
    """This process's environment with `locale`'s variables, and no other locale variable, so that
    the machine's own LANG never changes what a check sees."""
    env = {name: value for name, value in os.environ.items()
           if not (name.startswith("LC_") or name in ("LANG", "LANGUAGE"))}
    env.update(locale)
    return env


def ctype_locale(locale: Locale) -> Optional[str]:
    """The locale `locale` gives the LC_CTYPE category: the value of LC_ALL, LC_CTYPE or LANG, the
    first set and not empty, as setlocale reads them; the other categories' variables have no say
    in the character set."""
    variables = dict(locale)
    return next((variables[name] for name in ("LC_ALL", "LC_CTYPE", "LANG") if variables.get(name)), None)


@functools.lru_cache(maxsize=None)  # one run of locale(1) a locale, however many checks ask
def character_set(name: str) -> Optional[str]:
    """The character set the locale `name` names, or None where it is not installed."""
    result = subprocess.run(["locale", "charmap"], env=environment(lc_all(name)), capture_output=True, text=True)
    if result.returncode != 0 or result.stderr:
        return None
    return result.stdout.strip()


# Whether the program's C library has only UTF-8 locales, as musl has: a terminal whose locale names
# another character set is UTF-8 there, by design. CMake tells it, as the library told it
# (c_library_facts.cpp).
ONLY_UTF8_LOCALES = os.environ.get("OWNER_DEMO_ONLY_UTF8_LOCALES") == "1"


def missing(locale: Locale) -> Optional[Reason]:
    """Why a check under `locale` cannot run here, or None where it can."""
    name = ctype_locale(locale)
    if name is None or name in NAMING_NO_CHARACTER_SET:
        return None
    charmap = character_set(name)
    if charmap is None:
        return f"locale {name} is not installed"
    if ONLY_UTF8_LOCALES and charmap != "UTF-8":
        return ByDesign("musl-locales", f"the program's C library has only UTF-8 locales, as musl has: a terminal in "
                        f"{charmap} gets UTF-8 there")
    return None


def terminal_character_set(locale: Locale) -> str:
    """The character set of a terminal under `locale`, as the program takes it."""
    name = ctype_locale(locale)
    charmap = None if name is None or name in NAMING_NO_CHARACTER_SET else character_set(name)
    return charmap or "UTF-8"


def shown_in(locale: Locale) -> bytes:
    """The eight lines as a terminal under `locale` gets them: the headings in its character set, a
    character it lacks as '?', the owner lines as they are."""
    charmap = terminal_character_set(locale)
    return b"".join(line.decode("cp866").encode(charmap, "replace") + b"\n" for line in LINES)
