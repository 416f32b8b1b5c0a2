#include "terminal_locale.h"

#include <langinfo.h>

#include <cstdlib>

namespace posix_console {

namespace {

// The locale name the environment gives the LC_CTYPE category, as setlocale(LC_CTYPE, "") reads it:
// the first of these that is set and not empty.
std::string named_ctype_locale()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "";
}

// A locale of UTF-8, under the names systems give one.
locale_t utf8_locale()
{
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8"}) {
        if (const locale_t utf8 = newlocale(LC_CTYPE_MASK, name, locale_t{}); utf8 != locale_t{}) {
            return utf8;
        }
    }
    return locale_t{};
}

}  // namespace

locale_t terminal_locale()
{
    const std::string name = named_ctype_locale();
    if (!name.empty() && name != "C" && name != "POSIX") {
        if (const locale_t named = newlocale(LC_CTYPE_MASK, name.c_str(), locale_t{}); named != locale_t{}) {
            return named;
        }
    }
    return utf8_locale();
}

std::string terminal_character_set()
{
    const locale_t locale = terminal_locale();
    if (locale == locale_t{}) {
        return "UTF-8";
    }
    std::string character_set = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return character_set;
}

}  // namespace posix_console
