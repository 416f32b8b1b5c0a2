// CharToOemA for POSIX (console.h), by a table of Windows-1251 into code page 866, whose rows
// tools/make_oem_table.py writes from what Windows' CharToOemA gives under wine:
//     LANG=ru_RU.UTF-8 wine build/windows/tests/char_to_oem_dump.exe | tools/make_oem_table.py

#include "console.h"

#include <array>
#include <cstddef>

namespace {

// Code page 866 for the Windows-1251 bytes 0x80 to 0xFF; below 0x80 both are ASCII. Where 866 has
// the character, this is its 866 byte. Where it lacks it, this is what CharToOemA gives under wine
// set up for Russian, not yet checked on Windows itself: a lookalike (quotes and dashes as ASCII, the
// dagger and the broken bar as box drawing, the bullet, section and pilcrow as the glyphs of the OEM
// control bytes), or '?' for the letters of other Cyrillic alphabets, the euro and the unassigned
// byte 0x98.
// clang-format off
constexpr std::array<unsigned char, 128> cp866_from_cp1251_upper_half = {
    // Punctuation, symbols and the letters of the other Cyrillic alphabets. 866 has only
    // Ё ё Є є Ї ї Ў ў, the no-break space, ¤ ° · and №.
    // 80-8F: Ђ Ѓ ‚ ѓ „ … † ‡ € ‰ Љ ‹ Њ Ќ Ћ Џ
    0x3F, 0x3F, 0x27, 0x3F, 0x22, 0x3A, 0xC5, 0xD8, 0x3F, 0x25, 0x3F, 0x3C, 0x3F, 0x3F, 0x3F, 0x3F,
    // 90-9F: ђ ‘ ’ “ ” • – — (none) ™ љ › њ ќ ћ џ
    0x3F, 0x27, 0x27, 0x22, 0x22, 0x07, 0x2D, 0x2D, 0x3F, 0x54, 0x3F, 0x3E, 0x3F, 0x3F, 0x3F, 0x3F,
    // A0-AF: NBSP Ў ў Ј ¤ Ґ ¦ § Ё © Є « ¬ SHY ® Ї
    0xFF, 0xF6, 0xF7, 0x3F, 0xFD, 0x3F, 0xB3, 0x15, 0xF0, 0x63, 0xF2, 0x3C, 0xBF, 0x2D, 0x52, 0xF4,
    // B0-BF: ° ± І і ґ µ ¶ · ё № є » ј Ѕ ѕ ї
    0xF8, 0x2B, 0x3F, 0x3F, 0x3F, 0xE7, 0x14, 0xFA, 0xF1, 0xFC, 0xF3, 0x3E, 0x3F, 0x3F, 0x3F, 0xF5,
    // The capital letters А to Я: 866 keeps them at 0x80 to 0x9F.
    // C0-CF: А Б В Г Д Е Ж З И Й К Л М Н О П
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    // D0-DF: Р С Т У Ф Х Ц Ч Ш Щ Ъ Ы Ь Э Ю Я
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    // The small letters а to п at 0xA0 to 0xAF; 866 puts its box drawing between them and р.
    // E0-EF: а б в г д е ж з и й к л м н о п
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    // The small letters р to я at 0xE0 to 0xEF.
    // F0-FF: р с т у ф х ц ч ш щ ъ ы ь э ю я
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
};
// clang-format on

// Every byte's translation in one table, so that a byte costs one load and no branch: the bytes
// of Russian text mix both halves unpredictably.
constexpr std::array<char, 256> cp866_from_cp1251 = [] {
    std::array<char, 256> table{};
    for (std::size_t byte = 0; byte < 0x80; ++byte) {
        table[byte] = static_cast<char>(byte);
    }
    for (std::size_t byte = 0x80; byte < 0x100; ++byte) {
        table[byte] = static_cast<char>(cp866_from_cp1251_upper_half[byte - 0x80]);
    }
    return table;
}();

char to_cp866(char windows_1251)
{
    return cp866_from_cp1251[static_cast<unsigned char>(windows_1251)];
}

}  // namespace

inline namespace windows_names {

int CharToOemA(const char* ansi, char* oem)
{
    if (ansi == nullptr || oem == nullptr) {
        return 0;
    }
    while ((*oem++ = to_cp866(*ansi++)) != '\0') {
    }
    return 1;
}

}  // namespace windows_names
