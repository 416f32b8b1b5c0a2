// terminal_locale.h's locale and character set, by newlocale and nl_langinfo_l (locale_objects.h).

#include "terminal_locale.h"

#include <langinfo.h>

#include <cstring>

namespace posix_console {

namespace {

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

// Whether `locale` names a character set: one other than the C locale's. macOS takes a locale's
// set from the text after the dot in its name, and gives none, "", where there is none.
bool names_a_character_set(locale_t locale)
{
    if (*nl_langinfo_l(CODESET, locale) == '\0') {
        return false;
    }
    const locale_t c_locale = newlocale(LC_CTYPE_MASK, "C", locale_t{});
    if (c_locale == locale_t{}) {
        return true;
    }
    const bool named = std::strcmp(nl_langinfo_l(CODESET, locale), nl_langinfo_l(CODESET, c_locale)) != 0;
    freelocale(c_locale);
    return named;
}

// The locale the environment gives the LC_CTYPE category, as setlocale reads LC_ALL, LC_CTYPE and
// LANG ("" to newlocale), where it is installed and names a character set; otherwise none.
locale_t named_locale()
{
    const locale_t named = newlocale(LC_CTYPE_MASK, "", locale_t{});
    if (named == locale_t{} || names_a_character_set(named)) {
        return named;
    }
    freelocale(named);
    return locale_t{};
}

}  // namespace

locale_t terminal_locale()
{
    const locale_t named = named_locale();
    return named != locale_t{} ? named : utf8_locale();
}

std::string terminal_character_set()
{
    // Where the environment names none, the set is UTF-8, as terminal_locale's would be, without
    // the cost of opening a locale to be told so.
    const locale_t named = named_locale();
    if (named == locale_t{}) {
        return "UTF-8";
    }
    std::string character_set = nl_langinfo_l(CODESET, named);
    freelocale(named);
    return character_set;
}

}  // namespace posix_console
