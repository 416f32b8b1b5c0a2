// Rounds of conversions for tools/benchmark, which alternates them with its own (bytes.translate)
// in one process of its own: each line read, "CONVERTER TEXT CALLS" (ansi_to_oem or iconv; headings
// or mebibyte), converts TEXT CALLS times and answers "NANOSECONDS MINOR_FAULTS" of those calls.
// The minor faults are the pages the calls' allocations touched afresh.

#include "ansi_to_oem.h"

#include <iconv.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> headings = {
    "\xCF\xEE\xF1\xEB\xE5 \xE8\xED\xE8\xF6\xE8\xE0\xEB\xE8\xE7\xE0\xF6\xE8\xE8:",
    "\xCF\xEE\xF1\xEB\xE5 \xEF\xF0\xE8\xE4\xE0\xED\xE8\xFF \xE7\xED\xE0\xF7\xE5\xED\xE8\xE9:",
};

// Words of ASCII and Cyrillic letters, between spaces, the same bytes on every run; tools/benchmark
// makes the same.
std::string mixed_text(std::size_t size)
{
    std::string text;
    text.reserve(size);
    std::uint32_t state = 12345;
    while (text.size() < size) {
        state = state * 1664525U + 1013904223U;
        const std::uint32_t pick = (state >> 8) % 100;
        if (pick < 15) {
            text += ' ';
        } else if (pick < 40) {
            text += static_cast<char>('a' + (state >> 16) % 26);
        } else {
            text += static_cast<char>(0xC0 + (state >> 16) % 64);  // А to я
        }
    }
    return text;
}

long minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// What each call leaves, so that the compiler cannot drop the conversions.
volatile char last_byte = 0;

void with_ansi_to_oem(const std::vector<std::string>& texts, long calls)
{
    for (long call = 0; call < calls; ++call) {
        for (const std::string& text : texts) {
            const std::string converted = ansi_to_oem(text);
            last_byte = converted.back();
        }
    }
}

// iconv writes into a buffer made once, as a caller of iconv would. It takes a pointer to writable
// bytes, though it only reads them: `texts` are copies, made once too.
bool with_iconv(iconv_t cd, std::vector<std::string>& texts, std::vector<char>& converted, long calls)
{
    for (long call = 0; call < calls; ++call) {
        for (std::string& text : texts) {
            char* in = text.data();
            char* out = converted.data();
            std::size_t in_left = text.size();
            std::size_t out_left = converted.size();
            if (iconv(cd, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
                return false;
            }
            last_byte = converted[0];
        }
    }
    return true;
}

}  // namespace

int main()
{
    iconv_t cd = iconv_open("CP866", "CP1251");
    if (reinterpret_cast<std::intptr_t>(cd) == -1) {
        std::cerr << "conversion_rounds: glibc iconv has no CP1251 to CP866 conversion\n";
        return 1;
    }
    const std::vector<std::string> one_mebibyte = {mixed_text(std::size_t{1} << 20)};
    std::vector<std::string> headings_for_iconv = headings;
    std::vector<std::string> mebibyte_for_iconv = one_mebibyte;
    std::vector<char> converted(one_mebibyte[0].size());
    std::string converter;
    std::string text;
    long calls = 0;
    while (std::cin >> converter >> text >> calls) {
        if ((converter != "ansi_to_oem" && converter != "iconv") ||
            (text != "headings" && text != "mebibyte")) {
            std::cerr << "conversion_rounds: no such conversion: " << converter << ' ' << text << '\n';
            return 2;
        }
        const bool on_headings = text == "headings";
        const long faults_before = minor_faults();
        const auto start = std::chrono::steady_clock::now();
        bool converted_all = true;
        if (converter == "ansi_to_oem") {
            with_ansi_to_oem(on_headings ? headings : one_mebibyte, calls);
        } else {
            converted_all =
                with_iconv(cd, on_headings ? headings_for_iconv : mebibyte_for_iconv, converted, calls);
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!converted_all) {
            std::cerr << "conversion_rounds: iconv failed on the text\n";
            return 1;
        }
        std::cout << std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() << ' '
                  << minor_faults() - faults_before << std::endl;
    }
    iconv_close(cd);
    return 0;
}
