#pragma once

// Where a keystroke's bytes end, for the wait for a key (keystroke.cpp): a pure function of the
// bytes and the terminal's locale, apart from the terminal, so that a table of unit tests covers it
// for each character set (tests/key_grammar_test.cpp).

#include "locale_objects.h"

#include <cstddef>
#include <string_view>

namespace posix_console {

// The number of bytes at the start of `bytes` that make up one whole keystroke as a terminal sends
// it, or 0 while they are only the start of one (or there are none). A key is a character of the
// terminal's character set, by the rules of its locale `ctype` (where there is no such locale,
// every byte is a character), or an escape sequence, by which a terminal sends arrow, function and
// editing keys and Alt with a key:
// - a control sequence, ESC [ then parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F and one
//   final byte 0x40-0x7E, and the Linux console's F1 to F5, ESC [ [ and a letter;
// - ESC O and one byte: F1 to F4 and the keypad in application mode;
// - ESC and a key, which may itself be an escape sequence: Alt with that key.
// A byte that cannot continue a key ends it before that byte, which starts the next key. ESC on
// its own stays incomplete: only the silence after it tells the Esc key apart.
std::size_t key_length(std::string_view bytes, locale_t ctype);

}  // namespace posix_console
