/* The least a program can do to show the same: the eight lines, already in code page 866, in one
   write, then one byte read; linked statically, so that no loader runs either. A whole run of
   owner_demo is measured against this. */

#define _POSIX_C_SOURCE 200809L /* NOLINT(bugprone-reserved-identifier): the POSIX of read and write */

#include <errno.h>
#include <unistd.h>

static const char lines[] = "\x8F\xAE\xE1\xAB\xA5 \xA8\xAD\xA8\xE6\xA8\xA0\xAB\xA8\xA7\xA0\xE6\xA8\xA8:\n"
                            " p: 42\n"
                            " q: 0\n"
                            " r: NULL\n"
                            "\x8F\xAE\xE1\xAB\xA5 \xAF\xE0\xA8\xA4\xA0\xAD\xA8\xEF \xA7\xAD\xA0\xE7\xA5\xAD\xA8\xA9:\n"
                            " p: -77\n"
                            " q: 42\n"
                            " r: NULL\n";

int main(void)
{
    char key = 0;
    if (write(STDOUT_FILENO, lines, sizeof lines - 1) != (ssize_t)(sizeof lines - 1)) {
        return 1;
    }
    /* One byte, or the end of input or an error; a signal's interruption is read through. */
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    return 0;
}
