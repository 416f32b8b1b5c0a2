// The console shows text, not bytes: handed the program's bytes through the C run-time, it shows
// them in its output code page, which `chcp` may have set to something other than the OEM code page
// the headings were converted into (65001 for UTF-8, say). So while standard output is a console,
// std::cout's text reaches it as UTF-16, converted from the OEM code page, from before main to after
// it. Into a file or a pipe the bytes stay as they are, written by the C run-time. Either way
// std::cout's buffer is the program's own, which keeps why a write failed.

#include "c_stdout_buffer.h"
#include "console.h"
#include "console_text.h"
#include "cout_buffer_around_main.h"
#include "output_buffer.h"
#include "standard_output.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// What Windows says of `error`, in English as the C run-time's messages are, without the period and
// line end it ends with ("The handle is invalid"; wine says "Invalid handle"); its number, where
// Windows has no English text for it.
std::string windows_error_text(DWORD error)
{
    constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    constexpr DWORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    std::array<char, 512> text{};
    const DWORD length =
        FormatMessageA(flags, nullptr, error, english, text.data(), static_cast<DWORD>(text.size()), nullptr);
    std::string said(text.data(), length);
    said.erase(said.find_last_not_of(". \r\n") + 1);  // npos + 1: all of it
    return said.empty() ? "Windows error " + std::to_string(error) : said;
}

// std::cout's buffer on a console: writes the program's bytes as UTF-16 once they are flushed or fill
// the buffer.
class console_text_buffer final : public output_buffer {
public:
    explicit console_text_buffer(HANDLE console) : console_(console) {}

protected:
    std::optional<std::size_t> write_some(std::string_view pending) override
    {
        const auto console = windows_console::to_console_text(pending, CP_OEMCP);
        if (!console) {
            keep_standard_output_failure(windows_error_text(GetLastError()));
            return std::nullopt;
        }
        if (!write(console->text)) {
            return std::nullopt;
        }
        return console->bytes_taken;
    }

private:
    // Writes `text` to the console, until all of it is written; false where the console refused it,
    // once the reason is kept.
    bool write(const std::wstring& text)
    {
        for (const wchar_t* unit = text.data(); unit != text.data() + text.size();) {
            DWORD written = 0;
            if (WriteConsoleW(console_, unit, static_cast<DWORD>(text.data() + text.size() - unit), &written,
                              nullptr) == 0) {
                keep_standard_output_failure(windows_error_text(GetLastError()));
                return false;
            }
            if (written == 0) {  // never seen; without it such a console would keep the program here
                keep_standard_output_failure("the console took none of the text");
                return false;
            }
            unit += written;
        }
        return true;
    }

    HANDLE console_;
};

// The console's buffer where standard output is a console; otherwise the C run-time's stdout's.
std::unique_ptr<output_buffer> buffer_for_cout()
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output == INVALID_HANDLE_VALUE || output == nullptr || GetConsoleMode(output, &mode) == 0) {
        return std::make_unique<c_stdout_buffer>();
    }
    return std::make_unique<console_text_buffer>(output);
}

// std::cout through its buffer from before main to after it.
const cout_buffer_around_main console_output(buffer_for_cout());

}  // namespace
