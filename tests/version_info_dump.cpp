// Prints the version resource of the program named by its argument, as Windows reads it for the
// program's properties: the fixed file and product versions, then each string of the resource's
// first language, one "Name=value" line each, in UTF-8. Ends with 1 where the program has none.

#include "console.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
    converted.pop_back();  // the NUL
    return converted;
}

void print_version(const char* name, DWORD most, DWORD least)
{
    std::printf("%s=%lu.%lu.%lu.%lu\n", name, most >> 16U, most & 0xFFFFU, least >> 16U, least & 0xFFFFU);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        return 2;
    }
    const DWORD size = GetFileVersionInfoSizeA(argv[1], nullptr);
    std::vector<char> resource(size);
    if (size == 0 || GetFileVersionInfoA(argv[1], 0, size, resource.data()) == 0) {
        return 1;
    }
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(resource.data(), L"\\", &value, &length) == 0 || length < sizeof(VS_FIXEDFILEINFO)) {
        return 1;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    print_version("fixed FileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    print_version("fixed ProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);

    if (VerQueryValueW(resource.data(), L"\\VarFileInfo\\Translation", &value, &length) == 0 || length < 4) {
        return 1;
    }
    const auto* language = static_cast<const WORD*>(value);  // the language, then the code page
    for (const wchar_t* name : {L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
                                L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        std::array<wchar_t, 64> path{};
        std::swprintf(path.data(), path.size(), L"\\StringFileInfo\\%04x%04x\\%ls", language[0], language[1],
                      name);
        if (VerQueryValueW(resource.data(), path.data(), &value, &length) != 0) {
            std::printf("%s=%s\n", utf8(name).c_str(), utf8(static_cast<const wchar_t*>(value)).c_str());
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
