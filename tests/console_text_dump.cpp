// Prints what the console output makes of bytes before it hands them to WriteConsoleW, for the
// checks under wine, all in one run. Each argument is a call: a code page's number, a colon and the
// bytes in hex, as "936:41D6". For each, one line: how many bytes it took, a space, and its text as
// UTF-16 units in hex, four digits each; or "failed". Ends with 2 on an argument it cannot read.

#include "console_text.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::optional<std::string> from_hex(std::string_view hex)
{
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t digit = 0; digit < hex.size(); digit += 2) {
        const std::string pair(hex.substr(digit, 2));
        char* end = nullptr;
        const unsigned long byte = std::strtoul(pair.c_str(), &end, 16);
        if (*end != '\0') {
            return std::nullopt;
        }
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

}  // namespace

int main(int argc, char* argv[])
{
    for (int call = 1; call < argc; ++call) {
        char* colon = nullptr;
        const auto code_page = static_cast<UINT>(std::strtoul(argv[call], &colon, 10));
        const auto bytes = *colon == ':' ? from_hex(colon + 1) : std::nullopt;
        if (!bytes) {
            return 2;
        }
        const auto console = windows_console::to_console_text(*bytes, code_page);
        if (!console) {
            std::printf("failed\n");
            continue;
        }
        std::printf("%u ", static_cast<unsigned>(console->bytes_taken));
        for (const wchar_t unit : console->text) {
            std::printf("%04X", static_cast<unsigned>(unit));
        }
        std::printf("\n");
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
