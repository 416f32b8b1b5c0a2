// to_console_text (console_text.h), by MultiByteToWideChar.

#include "console_text.h"

namespace windows_console {

namespace {

// How many of `bytes` make whole characters of `code_page`: each lead byte takes the byte after it.
std::size_t whole_characters(std::string_view bytes, UINT code_page)
{
    std::size_t whole = 0;
    while (whole < bytes.size()) {
        const std::size_t length = IsDBCSLeadByteEx(code_page, static_cast<BYTE>(bytes[whole])) ? 2 : 1;
        if (bytes.size() - whole < length) {
            break;
        }
        whole += length;
    }
    return whole;
}

}  // namespace

std::optional<console_text> to_console_text(std::string_view bytes, UINT code_page)
{
    const std::size_t whole = whole_characters(bytes, code_page);
    console_text console{std::wstring(), whole};
    if (whole == 0) {
        return console;  // MultiByteToWideChar fails on no bytes at all
    }
    std::wstring converted(whole, L'\0');  // one UTF-16 unit at most for each byte
    const int length = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(whole),
                                           converted.data(), static_cast<int>(converted.size()));
    if (length == 0) {
        return std::nullopt;
    }
    converted.resize(static_cast<std::size_t>(length));
    console.text.reserve(converted.size() * 2);
    for (const wchar_t unit : converted) {
        if (unit == L'\n') {
            console.text += L'\r';
        }
        console.text += unit;
    }
    return console;
}

}  // namespace windows_console
