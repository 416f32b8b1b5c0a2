#pragma once

// The terminal's character set and its locale, as the environment gives them, for the output's
// conversion (terminal_output.cpp) and the key grammar (key_grammar.h).

#include "locale_objects.h"

#include <string>

namespace posix_console {

// The locale whose character set the terminal has, for its LC_CTYPE category: the one the
// environment names (LC_ALL, LC_CTYPE, then LANG), or a UTF-8 locale where the environment names no
// character set: none of them set, C or POSIX, a locale that is not installed, or one that gives no
// character set's name (macOS's, where the locale's name has none after a dot). Such are the
// defaults of containers, chroots and remote sessions, whose terminals are almost always UTF-8.
// (locale_t)0 where the system has no such locale at all. The caller frees it with freelocale.
// The program's own locale is not touched.
locale_t terminal_locale();

// The character set the terminal shows, in nl_langinfo's words ("UTF-8", "KOI8-R", "CP1251"):
// terminal_locale's, found without opening a locale where the environment names none.
std::string terminal_character_set();

}  // namespace posix_console
