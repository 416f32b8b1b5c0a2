// The console shows text, not bytes: handed the program's bytes through the C run-time, it shows
// them in its output code page, which `chcp` may have set to something other than the OEM code page
// the headings were converted into (65001 for UTF-8, say). So while standard output is a console,
// std::cout's text reaches it as UTF-16, converted from the OEM code page, from before main to after
// it. Into a file or a pipe the bytes stay as they are.

#include "console.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iostream>
#include <memory>
#include <streambuf>

namespace {

// How many of `bytes` make whole characters of the OEM code page: a lead byte at the end waits for
// its trail byte, so that no two-byte character (code page 932, say) is ever split in two.
std::size_t whole_characters(const char* bytes, std::size_t count)
{
    std::size_t whole = 0;
    while (whole < count) {
        const std::size_t length = IsDBCSLeadByteEx(CP_OEMCP, static_cast<BYTE>(bytes[whole])) ? 2 : 1;
        if (count - whole < length) {
            break;
        }
        whole += length;
    }
    return whole;
}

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
    // Writes the pending whole characters; what is left of them, at most a lead byte, moves to the
    // front of the buffer. Nothing else stays pending, written or not.
    bool write_pending()
    {
        const std::size_t whole = whole_characters(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        const bool written = whole == 0 || write(pbase(), whole);
        const char* rest = std::copy(pbase() + whole, pptr(), pending_.data());
        setp(pending_.data(), pending_.data() + pending_.size());
        pbump(static_cast<int>(rest - pending_.data()));
        return written;
    }

    // Writes `count` bytes, whole characters of the OEM code page, to the console as UTF-16. Each
    // line ends in CR LF, as the C run-time's text mode writes it, so that the next line starts at
    // the left margin also on a console that leaves a bare LF in its column
    // (DISABLE_NEWLINE_AUTO_RETURN).
    bool write(const char* bytes, std::size_t count)
    {
        const int converted = MultiByteToWideChar(CP_OEMCP, 0, bytes, static_cast<int>(count),
                                                  converted_.data(), static_cast<int>(converted_.size()));
        if (converted == 0) {
            return false;
        }
        wchar_t* text_end = text_.data();
        for (const wchar_t* unit = converted_.data(); unit != converted_.data() + converted; ++unit) {
            if (*unit == L'\n') {
                *text_end++ = L'\r';
            }
            *text_end++ = *unit;
        }
        for (const wchar_t* text = text_.data(); text != text_end;) {
            DWORD written = 0;
            if (WriteConsoleW(console_, text, static_cast<DWORD>(text_end - text), &written, nullptr) == 0 ||
                written == 0) {
                return false;
            }
            text += written;
        }
        return true;
    }

    HANDLE console_;
    std::array<char, 256> pending_{};
    std::array<wchar_t, 256> converted_{};  // one UTF-16 unit at most for each byte of an OEM code page
    std::array<wchar_t, 512> text_{};       // and a CR before each LF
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

// Puts the console's buffer in place before main and takes it away after main, flushed, while
// std::cout is still there (the standard streams outlive every object defined after <iostream>).
class console_output_around_main {
public:
    console_output_around_main() : replaced_(std::cout.rdbuf()), console_(console_buffer())
    {
        if (console_) {
            std::cout.rdbuf(console_.get());
        }
    }
    console_output_around_main(const console_output_around_main&) = delete;
    console_output_around_main& operator=(const console_output_around_main&) = delete;
    ~console_output_around_main()
    {
        if (console_) {
            std::cout.flush();
            std::cout.rdbuf(replaced_);
        }
    }

private:
    std::streambuf* replaced_;
    std::unique_ptr<console_text_buffer> console_;
};

const console_output_around_main console_output;

}  // namespace
