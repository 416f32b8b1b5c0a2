// What a Windows console does for the program there, on a terminal here: the console shows the bytes
// the program writes in its code page, 866; a terminal shows them in its own character set (UTF-8
// where the locale names none). So while standard output is a terminal whose character set is
// another, std::cout's text is converted to it, by iconv, from before main to after it. Through a
// pipe or into a file the bytes stay as they are.

#include "cout_buffer_around_main.h"
#include "terminal_locale.h"

#include <iconv.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <utility>

namespace {

// The program's text is code page 866 once its headings have been converted.
constexpr const char* program_character_set = "CP866";

// An iconv conversion descriptor, owned from iconv_open on: closed when its owner goes, whatever
// happens after it was opened. It stays where it was made; its owner hands on a pointer to it.
class conversion_descriptor {
public:
    conversion_descriptor(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
    conversion_descriptor(const conversion_descriptor&) = delete;
    conversion_descriptor& operator=(const conversion_descriptor&) = delete;
    ~conversion_descriptor()
    {
        if (opened()) {
            iconv_close(descriptor_);
        }
    }

    [[nodiscard]] bool opened() const { return reinterpret_cast<std::intptr_t>(descriptor_) != -1; }
    [[nodiscard]] iconv_t get() const { return descriptor_; }

private:
    iconv_t descriptor_;
};

// Converts `text` by `conversion` into `converted`; false where a character has no counterpart.
bool convert_all(iconv_t conversion, const std::string& text, std::string& converted)
{
    std::string writable = text;  // iconv takes its input through a pointer to writable bytes
    std::array<char, 1024> out_buffer{};
    char* in = writable.data();
    std::size_t in_left = writable.size();
    char* out = out_buffer.data();
    std::size_t out_left = out_buffer.size();
    const std::size_t result = iconv(conversion, &in, &in_left, &out, &out_left);
    converted.assign(out_buffer.data(), static_cast<std::size_t>(out - out_buffer.data()));
    return result != static_cast<std::size_t>(-1) && in_left == 0;
}

// std::cout's buffer on such a terminal: holds the program's bytes until they are flushed or fill
// it, then hands them, converted, to the buffer it stands in for. A character the terminal's set
// lacks becomes '?'. A failed write fails the flush, so that std::cout reports it as it would
// have without the conversion.
class terminal_text_buffer final : public std::streambuf {
public:
    terminal_text_buffer(std::unique_ptr<conversion_descriptor> to_terminal, std::string question_mark,
                         std::streambuf* terminal)
        : to_terminal_(std::move(to_terminal)), question_mark_(std::move(question_mark)), terminal_(terminal)
    {
        setp(pending_.data(), pending_.data() + pending_.size());
    }
    terminal_text_buffer(const terminal_text_buffer&) = delete;
    terminal_text_buffer& operator=(const terminal_text_buffer&) = delete;
    ~terminal_text_buffer() override = default;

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

    int sync() override
    {
        const bool written = write_pending();
        return written && terminal_->pubsync() == 0 ? 0 : -1;
    }

private:
    bool write(const char* bytes, std::size_t count)
    {
        return terminal_->sputn(bytes, static_cast<std::streamsize>(count)) ==
               static_cast<std::streamsize>(count);
    }

    // Converts and writes what is pending; the buffer is empty afterwards, written or not.
    bool write_pending()
    {
        char* in = pbase();
        auto in_left = static_cast<std::size_t>(pptr() - pbase());
        setp(pending_.data(), pending_.data() + pending_.size());
        bool written = true;
        while (in_left > 0 && written) {
            char* out = converted_.data();
            std::size_t out_left = converted_.size();
            const std::size_t result = iconv(to_terminal_->get(), &in, &in_left, &out, &out_left);
            const int failure = result == static_cast<std::size_t>(-1) ? errno : 0;
            written = write(converted_.data(), static_cast<std::size_t>(out - converted_.data()));
            if (written && (failure == EILSEQ || failure == EINVAL)) {
                // A character the terminal cannot show: each 866 character is one byte.
                written = write(question_mark_.data(), question_mark_.size());
                ++in;
                --in_left;
            } else if (failure != 0 && failure != E2BIG) {
                written = false;
            }
        }
        return written;
    }

    std::unique_ptr<conversion_descriptor> to_terminal_;
    std::string question_mark_;
    std::streambuf* terminal_;
    std::array<char, 256> pending_{};
    std::array<char, 1024> converted_{};  // room for every pending byte in UTF-8's three at most
};

// Whether `conversion` leaves each of the 255 bytes as it is: the terminal's set is 866 itself,
// under whatever name. Where 866's first letter, А, becomes anything but its own byte, as in every
// other set, the other bytes need no converting to tell. `conversion` is left in its initial state.
bool keeps_every_byte(iconv_t conversion)
{
    std::string converted;
    bool kept = convert_all(conversion, "\x80", converted) && converted == "\x80";
    iconv(conversion, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    if (kept) {
        std::string every_byte;
        for (int byte = 1; byte < 256; ++byte) {
            every_byte += static_cast<char>(byte);
        }
        kept = convert_all(conversion, every_byte, converted) && converted == every_byte;
        iconv(conversion, nullptr, nullptr, nullptr, nullptr);
    }
    return kept;
}

// The conversion from 866 to the terminal's character set, where standard output is a terminal and
// its set is one that iconv converts 866 into and that is not 866 itself; otherwise none.
std::unique_ptr<terminal_text_buffer> terminal_buffer_for(std::streambuf* terminal)
{
    if (isatty(STDOUT_FILENO) != 1) {
        return nullptr;
    }
    auto to_terminal = std::make_unique<conversion_descriptor>(
        posix_console::terminal_character_set().c_str(), program_character_set);
    if (!to_terminal->opened()) {
        return nullptr;
    }
    std::string question_mark;
    if (keeps_every_byte(to_terminal->get()) || !convert_all(to_terminal->get(), "?", question_mark)) {
        return nullptr;
    }
    return std::make_unique<terminal_text_buffer>(std::move(to_terminal), question_mark, terminal);
}

// std::cout through the converting buffer, where there is one, from before main to after it.
const cout_buffer_around_main terminal_output(terminal_buffer_for(std::cout.rdbuf()));

}  // namespace
