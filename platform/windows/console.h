#pragma once

// The headers that declare the console operations the program calls, CharToOemA and _getch, as
// platform/posix/console.h declares them elsewhere; CMakeLists.txt here says where they come from.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <conio.h>
