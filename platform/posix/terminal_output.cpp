// What a Windows console does for the program there, on a terminal here: the console shows the bytes
// the program writes in its code page, 866; a terminal shows them in its own character set (UTF-8
// where the locale names none). So while standard output is a terminal whose character set is
// another, std::cout's text is converted to it, by iconv, from before main to after it. Through a
// pipe or into a file the bytes stay as they are. Either way std::cout's buffer is the program's
// own, which keeps why a write failed.

#include "c_stdout_buffer.h"
#include "cout_buffer_around_main.h"
#include "standard_output.h"
#include "terminal_locale.h"

#include <iconv.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// std::cout's buffer on such a terminal: converts the program's bytes, once they are flushed or fill
// the buffer, and hands them to stdout. A character the terminal's set lacks becomes '?'.
class terminal_text_buffer final : public c_stdout_buffer {
public:
    terminal_text_buffer(std::unique_ptr<conversion_descriptor> to_terminal, std::string question_mark)
        : to_terminal_(std::move(to_terminal)), question_mark_(std::move(question_mark))
    {
    }

protected:
    std::optional<std::size_t> write_some(std::string_view pending) override
    {
        std::string writable(pending);  // iconv takes its input through a pointer to writable bytes
        char* in = writable.data();
        std::size_t in_left = writable.size();
        while (in_left > 0) {
            char* out = converted_.data();
            std::size_t out_left = converted_.size();
            const std::size_t result = iconv(to_terminal_->get(), &in, &in_left, &out, &out_left);
            const int failure = result == static_cast<std::size_t>(-1) ? errno : 0;
            const std::string_view converted(converted_.data(),
                                             static_cast<std::size_t>(out - converted_.data()));
            if (!write(converted)) {
                return std::nullopt;
            }
            if (failure == EILSEQ || failure == EINVAL) {
                // A character the terminal cannot show: each 866 character is one byte.
                if (!write(question_mark_)) {
                    return std::nullopt;
                }
                ++in;
                --in_left;
            } else if (failure != 0 && failure != E2BIG) {
                keep_standard_output_failure(std::strerror(failure));
                return std::nullopt;
            }
        }
        return pending.size();
    }

private:
    std::unique_ptr<conversion_descriptor> to_terminal_;
    std::string question_mark_;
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

// std::cout's buffer: the converting one where standard output is a terminal whose character set is
// one that iconv converts 866 into and that is not 866 itself; otherwise one that hands the bytes on
// as they are.
std::unique_ptr<output_buffer> buffer_for_cout()
{
    if (isatty(STDOUT_FILENO) != 1) {
        return std::make_unique<c_stdout_buffer>();
    }
    auto to_terminal = std::make_unique<conversion_descriptor>(
        posix_console::terminal_character_set().c_str(), program_character_set);
    std::string question_mark;
    if (!to_terminal->opened() || keeps_every_byte(to_terminal->get()) ||
        !convert_all(to_terminal->get(), "?", question_mark)) {
        return std::make_unique<c_stdout_buffer>();
    }
    return std::make_unique<terminal_text_buffer>(std::move(to_terminal), question_mark);
}

// std::cout through its buffer from before main to after it.
const cout_buffer_around_main terminal_output(buffer_for_cout());

}  // namespace
