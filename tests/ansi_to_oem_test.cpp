#include "ansi_to_oem.h"
#include "console.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// What CharToOemA made of each byte under wine set up for Russian, read off the platform by
// char_to_oem_dump; not yet checked on Windows itself.
std::array<int, 256> wine_char_to_oem()
{
    std::array<int, 256> converted{};
    converted.fill(-1);
    std::ifstream table(WINE_CHAR_TO_OEM_TABLE);
    unsigned source = 0;
    unsigned target = 0;
    while (table >> std::hex >> source >> target) {
        converted.at(source) = static_cast<int>(target);
    }
    return converted;
}

// iconv's conversion of one byte from Windows-1251 to code page 866; none where 866 lacks the
// character. glibc's iconv fails on such a byte; FreeBSD's, and macOS's since 14, put a character
// of their choice in its place and count it in what they return, the number of conversions that
// were not exact. So only a return of 0 is the character itself.
std::optional<unsigned char> iconv_cp1251_to_cp866(unsigned char byte)
{
    iconv_t cd = iconv_open("CP866", "CP1251");
    if (reinterpret_cast<std::intptr_t>(cd) == -1) {
        ADD_FAILURE() << "iconv has no CP1251 to CP866 conversion";
        return std::nullopt;
    }
    char in = static_cast<char>(byte);
    char out = 0;
    char* in_at = &in;
    char* out_at = &out;
    std::size_t in_left = 1;
    std::size_t out_left = 1;
    const std::size_t result = iconv(cd, &in_at, &in_left, &out_at, &out_left);
    iconv_close(cd);
    if (result != 0 || out_left != 0) {
        return std::nullopt;
    }
    return static_cast<unsigned char>(out);
}

std::string bytes(std::initializer_list<unsigned char> list)
{
    return {list.begin(), list.end()};
}

// Every byte at once, as one text: each is the same character in 866 where 866 has it, as iconv
// converts it, and otherwise what CharToOemA gives under wine.
TEST(AnsiToOem, EveryByteIsTheCharacterIn866OrWhatCharToOemAGivesUnderWine)
{
    const std::array<int, 256> wine = wine_char_to_oem();
    std::string every_byte;
    for (int byte = 1; byte <= 255; ++byte) {
        every_byte += static_cast<char>(byte);
    }
    const std::string converted = ansi_to_oem(every_byte);
    ASSERT_EQ(converted.size(), every_byte.size());
    int shared = 0;
    for (std::size_t at = 0; at < every_byte.size(); ++at) {
        const auto source = static_cast<unsigned char>(every_byte[at]);
        const auto got = static_cast<unsigned char>(converted[at]);
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{source});
        if (const auto reference = iconv_cp1251_to_cp866(source)) {
            ++shared;
            EXPECT_EQ(got, *reference) << "the same character in both code pages";
        } else {
            ASSERT_NE(wine[source], -1) << "the table from wine lacks this byte";
            EXPECT_EQ(got, wine[source]) << "866 lacks it: wine's lookalike or '?'";
        }
    }
    // ASCII without NUL; the 66 letters of the Russian alphabet; Є є Ї ї Ў ў; no-break space, ¤ ° · №.
    EXPECT_EQ(shared, 127 + 66 + 6 + 5);
}

TEST(AnsiToOem, Edges)
{
    struct Case {
        const char* what;
        std::string source;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"ASCII only, controls included", std::string("\x01\t\r\n 0-9 A-Z a-z ~\x7F"),
         std::string("\x01\t\r\n 0-9 A-Z a-z ~\x7F")},
        {"a NUL ends the text", std::string("ab\0\xCF\xEE", 5), "ab"},
        {"a NUL first", std::string("\0\xCF", 2), ""},
        {"letters keep their identity", bytes({0xCF, 0xEE, 0xF1, 0xEB, 0xE5, 0xA8, 0xB8}),
         bytes({0x8F, 0xAE, 0xE1, 0xAB, 0xA5, 0xF0, 0xF1})},
        {"the first heading", bytes({0xCF, 0xEE, 0xF1, 0xEB, 0xE5, 0x20, 0xE8, 0xED, 0xE8, 0xF6,
                                     0xE8, 0xE0, 0xEB, 0xE8, 0xE7, 0xE0, 0xF6, 0xE8, 0xE8, 0x3A}),
         bytes({0x8F, 0xAE, 0xE1, 0xAB, 0xA5, 0x20, 0xA8, 0xAD, 0xA8, 0xE6,
                0xA8, 0xA0, 0xAB, 0xA8, 0xA7, 0xA0, 0xE6, 0xA8, 0xA8, 0x3A})},
        {"the second heading",
         bytes({0xCF, 0xEE, 0xF1, 0xEB, 0xE5, 0x20, 0xEF, 0xF0, 0xE8, 0xE4, 0xE0, 0xED,
                0xE8, 0xFF, 0x20, 0xE7, 0xED, 0xE0, 0xF7, 0xE5, 0xED, 0xE8, 0xE9, 0x3A}),
         bytes({0x8F, 0xAE, 0xE1, 0xAB, 0xA5, 0x20, 0xAF, 0xE0, 0xA8, 0xA4, 0xA0, 0xAD,
                0xA8, 0xEF, 0x20, 0xA7, 0xAD, 0xA0, 0xE7, 0xA5, 0xAD, 0xA8, 0xA9, 0x3A})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ansi_to_oem(c.source), c.expected) << c.what;
    }
}

// ansi_to_oem zeroes its buffer, which would hide a missing NUL: CharToOemA must write its own.
TEST(CharToOemA, EndsTheTextWithItsOwnNul)
{
    const std::array<std::string, 3> texts = {"", "ab", bytes({0xCF, 0xEE, 0xB8})};
    for (const std::string& text : texts) {
        std::array<char, 8> oem{};
        oem.fill('#');
        EXPECT_NE(CharToOemA(text.c_str(), oem.data()), 0);
        EXPECT_EQ(oem[text.size()], '\0') << "after " << text.size() << " bytes";
        EXPECT_EQ(oem[text.size() + 1], '#') << "nothing written past the NUL";
    }
    EXPECT_EQ(CharToOemA(nullptr, std::array<char, 1>{}.data()), 0);
}

}  // namespace
