// The eight lines of owner_demo, already in code page 866, each written and flushed through
// std::cout; then one byte read. What a whole run of owner_demo costs is measured against this.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>

int main()
{
    const std::array<const char*, 8> lines = {
        "\x8F\xAE\xE1\xAB\xA5 \xA8\xAD\xA8\xE6\xA8\xA0\xAB\xA8\xA7\xA0\xE6\xA8\xA8:",
        " p: 42",
        " q: 0",
        " r: NULL",
        "\x8F\xAE\xE1\xAB\xA5 \xAF\xE0\xA8\xA4\xA0\xAD\xA8\xEF \xA7\xAD\xA0\xE7\xA5\xAD\xA8\xA9:",
        " p: -77",
        " q: 42",
        " r: NULL",
    };
    for (const char* line : lines) {
        std::cout << line << std::endl;
    }
    // One byte, or the end of input or an error; a signal's interruption is read through, as the
    // program's own key wait does.
    char key = 0;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    return 0;
}
