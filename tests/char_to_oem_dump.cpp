// Prints what CharToOemA makes of each byte from 01 to FF, a line "XX YY" for each: the byte, then
// what it became, in hex.

#include "console.h"

#include <array>
#include <cstdio>

int main()
{
    std::array<char, 256> source{};
    std::array<char, 256> converted{};
    for (std::size_t i = 1; i < source.size(); ++i) {
        source[i - 1] = static_cast<char>(i);
    }
    CharToOemA(source.data(), converted.data());
    for (std::size_t i = 1; i < source.size(); ++i) {
        std::printf("%02X %02X\n", static_cast<unsigned>(i), static_cast<unsigned char>(converted[i - 1]));
    }
    return 0;
}
