#pragma once

// The headings' one conversion, the same on every platform: from the bytes they are kept in to the
// bytes the console shows, by CharToOemA (console.h: Windows' own, or platform/posix's table).

#include <string>

// The same text in the console's code page: the bytes of the system's ANSI code page (Windows-1251
// for the Russian headings) become the bytes of its OEM code page (866), one for one. A character
// the console's code page lacks becomes a lookalike, or '?'. The result ends where `ansi` holds its
// first NUL byte.
std::string ansi_to_oem(const std::string& ansi);
