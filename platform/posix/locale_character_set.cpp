/*
 * Switches the process-wide LC_CTYPE locale briefly to learn the environment's character set, so
 * no other thread should depend on the locale meanwhile.
 */
#include "locale_character_set.h"

#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <cstring>

namespace posix_console {

std::string locale_character_set()
{
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied, since the next setlocale may overwrite the string `current` points to.
    const std::string previous = current != nullptr ? current : "C";
    std::string character_set;
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (chosen != nullptr && std::strcmp(chosen, "C") != 0 && std::strcmp(chosen, "POSIX") != 0) {
        // Copied before the locale is put back, which may invalidate nl_langinfo's string.
        character_set = nl_langinfo(CODESET);
    }
    static_cast<void>(std::setlocale(LC_CTYPE, previous.c_str()));  // a locale that was set before
    return character_set;
}

bool is_utf8(const std::string& character_set)
{
    // "utf-8" and "UTF8" both reduce to "UTF8"; an empty name matches nothing.
    std::string letters_and_digits;
    for (const char c : character_set) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            letters_and_digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return letters_and_digits == "UTF8";
}

}  // namespace posix_console
