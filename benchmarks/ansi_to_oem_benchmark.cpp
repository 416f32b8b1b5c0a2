// ansi_to_oem beside glibc's iconv (CP1251 to CP866), on the program's two headings and on 1 MiB of
// Windows-1251 text made of the letters both convert: ASCII and Cyrillic.

#include "ansi_to_oem.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> headings = {
    "\xCF\xEE\xF1\xEB\xE5 \xE8\xED\xE8\xF6\xE8\xE0\xEB\xE8\xE7\xE0\xF6\xE8\xE8:",
    "\xCF\xEE\xF1\xEB\xE5 \xEF\xF0\xE8\xE4\xE0\xED\xE8\xFF \xE7\xED\xE0\xF7\xE5\xED\xE8\xE9:",
};

// Words of ASCII and Cyrillic letters, between spaces, the same bytes on every run.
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

const std::string one_mebibyte = mixed_text(std::size_t{1} << 20);

void ansi_to_oem_on(benchmark::State& state, const std::vector<std::string>& texts)
{
    std::int64_t bytes = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop only counts
        for (const std::string& text : texts) {
            std::string converted = ansi_to_oem(text);
            benchmark::DoNotOptimize(converted.data());
            bytes += static_cast<std::int64_t>(text.size());
        }
    }
    state.SetBytesProcessed(bytes);
}

void iconv_on(benchmark::State& state, std::vector<std::string> texts)
{
    iconv_t cd = iconv_open("CP866", "CP1251");
    if (reinterpret_cast<std::intptr_t>(cd) == -1) {
        state.SkipWithError("glibc iconv has no CP1251 to CP866 conversion");
        return;
    }
    std::vector<char> converted(one_mebibyte.size());
    std::int64_t bytes = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop only counts
        // iconv takes a pointer to writable bytes, though it only reads them: `texts` is a copy.
        for (std::string& text : texts) {
            char* in = text.data();
            char* out = converted.data();
            std::size_t in_left = text.size();
            std::size_t out_left = converted.size();
            if (iconv(cd, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
                state.SkipWithError("iconv failed on the text");
                break;
            }
            benchmark::DoNotOptimize(converted.data());
            bytes += static_cast<std::int64_t>(text.size());
        }
    }
    iconv_close(cd);
    state.SetBytesProcessed(bytes);
}

// Reported as "ansi_to_oem_on/headings", "iconv_on/mebibyte" and so on; tools/benchmark reads these names.
BENCHMARK_CAPTURE(ansi_to_oem_on, headings, headings);
BENCHMARK_CAPTURE(iconv_on, headings, headings);
BENCHMARK_CAPTURE(ansi_to_oem_on, mebibyte, std::vector<std::string>{one_mebibyte});
BENCHMARK_CAPTURE(iconv_on, mebibyte, std::vector<std::string>{one_mebibyte});

}  // namespace
