#pragma once

// The console operations come from Windows itself: CharToOemA from USER32, _getch from the C
// run-time library's console input.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <conio.h>
