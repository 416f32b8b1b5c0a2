// ansi_to_oem (ansi_to_oem.h) by CharToOemA, as a Windows program calls it.

#include "ansi_to_oem.h"

#include "console.h"

#include <vector>

std::string ansi_to_oem(const std::string& ansi)
{
    // CharToOemA writes one byte for each byte it reads, and the NUL that ends them.
    std::vector<char> oem(ansi.size() + 1);
    CharToOemA(ansi.c_str(), oem.data());
    return {oem.data()};
}
