// What the checks must know of the C library the program is built with, which need not be the one
// of the Python that runs them: printed as environment variables, one a line, for CMake, which sets
// them for the checks.
#include "locale_objects.h"

#include <langinfo.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

int main()
{
#ifdef SIGRTMIN
    // The numbers of the real-time signals: musl keeps the first three for itself, so that its
    // SIGRTMIN is 35, where glibc's is 34.
    std::printf("OWNER_DEMO_SIGRTMIN=%d\nOWNER_DEMO_SIGRTMAX=%d\n", SIGRTMIN, SIGRTMAX);
#endif
    // Whether a locale whose name says another character set is UTF-8 all the same, as every one of
    // musl's is: musl has a locale of any name, and only UTF-8 ones.
    const locale_t koi8_r = newlocale(LC_CTYPE_MASK, "ru_RU.KOI8-R", locale_t{});
    if (koi8_r != locale_t{}) {
        if (std::strcmp(nl_langinfo_l(CODESET, koi8_r), "UTF-8") == 0) {
            std::printf("OWNER_DEMO_ONLY_UTF8_LOCALES=1\n");
        }
        freelocale(koi8_r);
    }
    // The words the program gives for the errors of a write that failed, which C libraries word
    // differently (EIO is "Input/output error" to glibc, "I/O error" to musl).
    const std::array<std::pair<const char*, int>, 4> errors = {
        {{"ENOSPC", ENOSPC}, {"EBADF", EBADF}, {"EFBIG", EFBIG}, {"EIO", EIO}}};
    for (const auto& [name, error] : errors) {
        std::printf("OWNER_DEMO_STRERROR_%s=%s\n", name, std::strerror(error));
    }
    return 0;
}
