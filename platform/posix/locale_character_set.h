#pragma once

#include <string>

namespace posix_console {

// The character set of the terminal as the locale names it (LC_ALL, then LC_CTYPE, then LANG), in
// nl_langinfo's words ("UTF-8", "KOI8-R"); empty where the locale is C or POSIX, which says nothing
// of the terminal, or where the locale named is not installed. Leaves the program's locale as it was.
std::string locale_character_set();

// Whether `character_set` is UTF-8, under any of the names systems give it.
bool is_utf8(const std::string& character_set);

}  // namespace posix_console
