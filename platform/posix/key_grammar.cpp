// The key grammar of key_grammar.h: ECMA-48's escape sequences by their bytes' ranges, characters by
// mbrlen under the terminal's locale.

#include "key_grammar.h"

#include <cwchar>

namespace posix_console {

namespace {

constexpr char escape = '\x1B';

// The bytes of a control sequence by their ranges in ECMA-48, all below 0x80, whatever the
// signedness of char.
bool is_parameter_byte(char byte)
{
    return byte >= 0x30 && byte <= 0x3F;
}

bool is_intermediate_byte(char byte)
{
    return byte >= 0x20 && byte <= 0x2F;
}

bool is_final_byte(char byte)
{
    return byte >= 0x40 && byte <= 0x7E;
}

// The length of the character that `bytes` begin with, or 0 while they are only its start. A byte
// that can begin no character is a key of its own; a byte that cannot continue the character
// begun ends it before that byte.
std::size_t character_length(std::string_view bytes, locale_t ctype)
{
    if (ctype == locale_t{}) {
        return bytes.empty() ? 0 : 1;
    }
    constexpr auto incomplete = static_cast<std::size_t>(-2);
    constexpr auto invalid = static_cast<std::size_t>(-1);
    // The locale for this thread alone, and only while the bytes are measured: the program's own
    // locale stays as it was.
    const locale_t previous = uselocale(ctype);
    std::size_t length = 0;
    for (std::size_t taken = 1; taken <= bytes.size() && length == 0; ++taken) {
        std::mbstate_t state{};
        // mbrlen reads no further than `taken` bytes, which the view holds: no NUL is needed.
        // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
        const std::size_t measured = std::mbrlen(bytes.data(), taken, &state);
        if (measured == invalid) {
            length = taken == 1 ? 1 : taken - 1;
        } else if (measured != incomplete) {
            length = measured == 0 ? 1 : measured;  // 0: the NUL character, Ctrl-@
        }
    }
    uselocale(previous);
    return length;
}

// The length of the control sequence that `bytes` begin with, after its ESC [.
std::size_t control_sequence_length(std::string_view bytes)
{
    constexpr std::size_t introducer = 2;
    if (bytes.size() > introducer && bytes[introducer] == '[') {
        // The Linux console's F1 to F5: ESC [ [ and a letter. Without one, ESC [ [ is a whole
        // control sequence, '[' its final byte.
        if (bytes.size() == introducer + 1) {
            return 0;
        }
        return is_final_byte(bytes[introducer + 1]) ? introducer + 2 : introducer + 1;
    }
    std::size_t at = introducer;
    while (at < bytes.size() && is_parameter_byte(bytes[at])) {
        ++at;
    }
    while (at < bytes.size() && is_intermediate_byte(bytes[at])) {
        ++at;
    }
    if (at == bytes.size()) {
        return 0;
    }
    return is_final_byte(bytes[at]) ? at + 1 : at;
}

}  // namespace

std::size_t key_length(std::string_view bytes, locale_t ctype)
{
    if (bytes.empty() || bytes[0] != escape) {
        return character_length(bytes, ctype);
    }
    if (bytes.size() == 1) {
        return 0;
    }
    if (bytes[1] == '[') {
        return control_sequence_length(bytes);
    }
    if (bytes[1] == 'O') {
        return bytes.size() >= 3 ? 3 : 0;
    }
    // Alt with a key, which may itself be an escape sequence: rxvt sends Alt-Up as ESC ESC [ A.
    const std::size_t alt_key = key_length(bytes.substr(1), ctype);
    return alt_key == 0 ? 0 : 1 + alt_key;
}

}  // namespace posix_console
