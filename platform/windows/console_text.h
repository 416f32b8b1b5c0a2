#pragma once

// What a console is to show for bytes of a code page: the step before WriteConsoleW, apart from it,
// so that it can be checked where no console shows its faults.

#include "console.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace windows_console {

struct console_text {
    std::wstring text;        // UTF-16, a CR before each LF
    std::size_t bytes_taken;  // how many of the bytes it is made of
};

// The text of `bytes` in `code_page` (the OEM code page, for the program), each LF after a CR, as
// the C run-time's text mode writes a line's end: a console that leaves a bare LF in its column
// (DISABLE_NEWLINE_AUTO_RETURN) still starts each line at the left margin (wine's console returns
// to it anyway, so no screen under wine shows that fault). A lead byte of a two-byte code page at
// the end is left out of it, to wait for its trail byte, so that no character (of code page 932 or
// 936, say) is ever split in two. A byte the code page has no character for becomes the one
// MultiByteToWideChar gives in its place, and the rest still comes. None where the conversion
// fails.
std::optional<console_text> to_console_text(std::string_view bytes, UINT code_page);

}  // namespace windows_console
