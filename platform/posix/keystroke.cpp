#include "console.h"
#include "locale_character_set.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <string>

namespace {

constexpr unsigned char escape = 0x1B;

// How long the rest of a key may lag behind its first byte. A terminal sends a key's bytes in one
// write; over a slow link they may come apart.
constexpr std::chrono::milliseconds key_rest_timeout{100};

// Long enough for any key a terminal sends; a run of bytes that never forms one ends there.
constexpr std::size_t longest_key = 16;

unsigned char byte_at(const std::string& bytes, std::size_t i)
{
    return static_cast<unsigned char>(bytes[i]);
}

// Whether bytes[start] onwards hold one whole character of the terminal's character set. In UTF-8 a
// lead byte announces continuation bytes (10xxxxxx); any other byte cuts the character short. In a
// single-byte set every byte is a character of its own.
bool is_whole_character(const std::string& bytes, std::size_t start, bool utf8)
{
    const unsigned char lead = byte_at(bytes, start);
    if (!utf8 || lead < 0xC0 || lead >= 0xF8) {
        return true;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    for (std::size_t i = start + 1; i < bytes.size(); ++i) {
        if ((byte_at(bytes, i) & 0xC0) != 0x80) {
            return true;
        }
    }
    return bytes.size() - start >= length;
}

// Whether key[start] onwards hold all the bytes of one keystroke: a character, or an escape sequence,
// by which a terminal sends arrow, function and editing keys, Alt with a key, and Esc itself, which
// only the silence after it tells apart.
bool is_whole_key(const std::string& key, std::size_t start, bool utf8)
{
    if (start >= key.size()) {
        return false;
    }
    if (byte_at(key, start) != escape) {
        return is_whole_character(key, start, utf8);
    }
    if (key.size() - start == 1) {
        return false;
    }
    const char second = key[start + 1];
    if (second == '[') {
        // Control sequence: parameters, then a final byte from '@' to '~'. The Linux console sends
        // F1 to F5 as "ESC [ [" and a letter.
        for (std::size_t i = start + 2; i < key.size(); ++i) {
            const char c = key[i];
            if (c >= '@' && c <= '~' && !(i == start + 2 && c == '[')) {
                return true;
            }
        }
        return false;
    }
    if (second == 'O') {
        return key.size() - start >= 3;  // F1 to F4 and the keypad in application mode
    }
    // Alt with a key, which may itself be an escape sequence: rxvt sends Alt-Up as "ESC ESC [ A".
    return is_whole_key(key, start + 1, utf8);
}

// One byte from `fd`, or -1 at end of input or on an error. An earlier program may have left the
// descriptor non-blocking; its mode is shared with other processes, so the program waits for input
// with poll rather than change it.
int read_byte(int fd)
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = read(fd, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got == 0) {
            return -1;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return -1;
        }
        pollfd input{fd, POLLIN, 0};
        if (poll(&input, 1, -1) < 0) {
            if (errno != EINTR) {
                return -1;
            }
        } else if ((input.revents & (POLLIN | POLLHUP)) == 0) {
            return -1;  // POLLERR or POLLNVAL: no input will come that poll could announce
        }
    }
}

// Whether a byte arrives on `fd` within `timeout`. A hang-up, an error or a descriptor that poll
// cannot watch (some systems' terminals) announces none.
bool byte_arrives(int fd, std::chrono::milliseconds timeout)
{
    pollfd input{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&input, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (input.revents & POLLIN) != 0;
}

// Reads one whole keystroke from the terminal `fd` and returns its first byte, or -1 at end of
// input. Takes exactly the key's bytes, so that none of them reaches the shell and anything typed
// after it does.
int read_key(int fd, bool utf8)
{
    const int first = read_byte(fd);
    if (first < 0) {
        return -1;
    }
    std::string key(1, static_cast<char>(first));
    while (!is_whole_key(key, 0, utf8) && key.size() < longest_key && byte_arrives(fd, key_rest_timeout)) {
        const int next = read_byte(fd);
        if (next < 0) {
            break;
        }
        key += static_cast<char>(next);
    }
    return first;
}

// --- The terminal's mode while the program waits ---------------------------------------------

// Both modes, for the signal handlers: the terminal's own, to put back when a signal ends or stops the
// program, and the program's, to take up again when it continues.
termios terminal_own_mode{};
termios terminal_key_mode{};

// What ends the program while it waits: these must not leave the terminal without echo.
void restore_terminal_and_end(int signal_number)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal_own_mode);
    // The handler was installed with SA_RESETHAND: once it returns, the signal raised again takes
    // its default action and ends the program with the status that signal gives.
    static_cast<void>(raise(signal_number));
}

// A stop from outside (kill -TSTP; Ctrl-Z is a key): the shell gets its terminal back in its own
// mode, and on SIGCONT the program takes up its key mode and goes on waiting.
void stop_in_own_mode(int /*signal_number*/)
{
    const int saved_errno = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal_own_mode);

    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction this_handler {};
    sigaction(SIGTSTP, &stop, &this_handler);
    sigset_t tstp{};
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    static_cast<void>(raise(SIGTSTP));         // pending while this handler runs, as SIGTSTP is blocked
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);  // the process stops here, until SIGCONT
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    sigaction(SIGTSTP, &this_handler, nullptr);

    // Run in the background (bg), this stops by SIGTTOU until the shell brings it to the foreground.
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal_key_mode);
    errno = saved_errno;
}

struct handled_signal {
    int number;
    void (*handler)(int);
    int flags;
};

const std::array<handled_signal, 5> handled_signals = {{
    {SIGHUP, restore_terminal_and_end, static_cast<int>(SA_RESETHAND)},  // unsigned on some systems
    {SIGINT, restore_terminal_and_end, static_cast<int>(SA_RESETHAND)},
    {SIGQUIT, restore_terminal_and_end, static_cast<int>(SA_RESETHAND)},
    {SIGTERM, restore_terminal_and_end, static_cast<int>(SA_RESETHAND)},
    {SIGTSTP, stop_in_own_mode, 0},
}};

using signal_actions = std::array<struct sigaction, handled_signals.size()>;

sigset_t handled_signal_set()
{
    sigset_t set{};
    sigemptyset(&set);
    for (const handled_signal& s : handled_signals) {
        sigaddset(&set, s.number);
    }
    return set;
}

signal_actions install_handlers()
{
    signal_actions previous{};
    for (std::size_t i = 0; i < handled_signals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = handled_signals[i].handler;
        action.sa_flags = handled_signals[i].flags;
        sigemptyset(&action.sa_mask);
        sigaction(handled_signals[i].number, nullptr, &previous[i]);
        // A signal the program was started to ignore (nohup) stays ignored.
        if (previous[i].sa_handler != SIG_IGN) {
            sigaction(handled_signals[i].number, &action, nullptr);
        }
    }
    return previous;
}

void put_back_handlers(const signal_actions& previous)
{
    for (std::size_t i = 0; i < handled_signals.size(); ++i) {
        sigaction(handled_signals[i].number, &previous[i], nullptr);
    }
}

// Standard input is a terminal in the mode `own_mode`: waits for a key in a mode of the program's
// own, then puts the terminal's mode back as it was, also when a signal ends or stops the program
// meanwhile. The handled signals are held back while the mode and the handlers change together, so
// that no handler ever sees one without the other.
int read_key_from_terminal(const termios& own_mode)
{
    termios key_mode = own_mode;
    // Each key as it is pressed, unechoed; Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-V, Ctrl-S and Ctrl-Q are
    // keys like any other, as on the Windows console. Output processing stays as it is.
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    key_mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    const bool utf8 = posix_console::is_utf8(posix_console::locale_character_set());

    const sigset_t handled = handled_signal_set();
    sigset_t unchanged{};
    sigprocmask(SIG_BLOCK, &handled, &unchanged);
    terminal_own_mode = own_mode;
    terminal_key_mode = key_mode;
    const signal_actions previous = install_handlers();
    // TCSANOW, not TCSAFLUSH: a key typed while the lines were written is a key, as in the input
    // buffer of a Windows console.
    const bool in_key_mode = tcsetattr(STDIN_FILENO, TCSANOW, &key_mode) == 0;
    sigprocmask(SIG_SETMASK, &unchanged, nullptr);

    const int key = in_key_mode ? read_key(STDIN_FILENO, utf8) : -1;

    sigprocmask(SIG_BLOCK, &handled, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &own_mode);
    put_back_handlers(previous);
    sigprocmask(SIG_SETMASK, &unchanged, nullptr);
    return key;
}

}  // namespace

namespace posix_console {

int _getch()
{
    termios own_mode{};
    if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &own_mode) == 0) {
        return read_key_from_terminal(own_mode);
    }
    // A pipe or a file: its next byte stands for the key. At its end, on an error or with standard
    // input closed, there is no key to wait for.
    return read_byte(STDIN_FILENO);
}

}  // namespace posix_console
