// The console shows text, not bytes: handed the program's bytes through the C run-time, it shows
// them in its output code page, which `chcp` may have set to something other than the OEM code page
// the headings were converted into (65001 for UTF-8, say). So while standard output is a console,
// std::cout's text reaches it as UTF-16, converted from the OEM code page, from before main to after
// it. Into a file or a pipe the bytes stay as they are.

#include "console.h"
#include "console_text.h"
#include "cout_buffer_around_main.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace {

// std::cout's buffer on a console: holds the program's bytes until they are flushed or fill it, then
// writes them as UTF-16. A write that the console refuses fails the flush, so that std::cout
// reports it as it would have for the C run-time's write.
class console_text_buffer final : public std::streambuf {
public:
    explicit console_text_buffer(HANDLE console) : console_(console)
    {
        setp(pending_.data(), pending_.data() + pending_.size());
    }

protected:
    int_type overflow(int_type byte) override
    {
        if (!write_pending()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(byte, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(byte);
            pbump(1);
        }
        return traits_type::not_eof(byte);
    }

    int sync() override { return write_pending() ? 0 : -1; }

private:
    // Writes the pending whole characters; what they leave, at most a lead byte, moves to the front
    // of the buffer. Nothing else stays pending, written or not.
    bool write_pending()
    {
        const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        const auto console = windows_console::to_console_text(pending, CP_OEMCP);
        const bool written = console && write(console->text);
        const std::string_view rest = console ? pending.substr(console->bytes_taken) : std::string_view();
        std::copy(rest.begin(), rest.end(), pending_.data());
        setp(pending_.data(), pending_.data() + pending_.size());
        pbump(static_cast<int>(rest.size()));
        return written;
    }

    // Writes `text` to the console, until all of it is written.
    bool write(const std::wstring& text)
    {
        for (const wchar_t* unit = text.data(); unit != text.data() + text.size();) {
            DWORD written = 0;
            if (WriteConsoleW(console_, unit, static_cast<DWORD>(text.data() + text.size() - unit), &written,
                              nullptr) == 0 ||
                written == 0) {
                return false;
            }
            unit += written;
        }
        return true;
    }

    HANDLE console_;
    std::array<char, 256> pending_{};
};

// The console's buffer where standard output is a console; otherwise none.
std::unique_ptr<console_text_buffer> console_buffer()
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output == INVALID_HANDLE_VALUE || output == nullptr || GetConsoleMode(output, &mode) == 0) {
        return nullptr;
    }
    return std::make_unique<console_text_buffer>(output);
}

// std::cout through the console's buffer, where there is one, from before main to after it.
const cout_buffer_around_main console_output(console_buffer());

}  // namespace
