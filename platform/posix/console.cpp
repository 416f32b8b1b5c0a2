#include "console.h"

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

// Code page 866 for the Windows-1251 bytes 0x80 to 0xFF; below 0x80 both are ASCII. Where 866 has
// the character, this is its 866 byte. Where it lacks it, this is what CharToOemA gives on Windows set
// up for Russian: a lookalike (quotes and dashes as ASCII, the dagger and the broken bar as box
// drawing, the bullet, section and pilcrow as the glyphs of the OEM control bytes), or '?' for the
// letters of other Cyrillic alphabets, the euro and the unassigned byte 0x98. Rows written by
// tools/make_oem_table.py from that platform's output.
// clang-format off
constexpr std::array<unsigned char, 128> cp866_from_cp1251_upper_half = {
    // Punctuation, symbols and the letters of the other Cyrillic alphabets. 866 has only
    // Ё ё Є є Ї ї Ў ў, the no-break space, ¤ ° · and №.
    // 80-8F: Ђ Ѓ ‚ ѓ „ … † ‡ € ‰ Љ ‹ Њ Ќ Ћ Џ
    0x3F, 0x3F, 0x27, 0x3F, 0x22, 0x3A, 0xC5, 0xD8, 0x3F, 0x25, 0x3F, 0x3C, 0x3F, 0x3F, 0x3F, 0x3F,
    // 90-9F: ђ ‘ ’ “ ” • – — (none) ™ љ › њ ќ ћ џ
    0x3F, 0x27, 0x27, 0x22, 0x22, 0x07, 0x2D, 0x2D, 0x3F, 0x54, 0x3F, 0x3E, 0x3F, 0x3F, 0x3F, 0x3F,
    // A0-AF: NBSP Ў ў Ј ¤ Ґ ¦ § Ё © Є « ¬ SHY ® Ї
    0xFF, 0xF6, 0xF7, 0x3F, 0xFD, 0x3F, 0xB3, 0x15, 0xF0, 0x63, 0xF2, 0x3C, 0xBF, 0x2D, 0x52, 0xF4,
    // B0-BF: ° ± І і ґ µ ¶ · ё № є » ј Ѕ ѕ ї
    0xF8, 0x2B, 0x3F, 0x3F, 0x3F, 0xE7, 0x14, 0xFA, 0xF1, 0xFC, 0xF3, 0x3E, 0x3F, 0x3F, 0x3F, 0xF5,
    // The capital letters А to Я: 866 keeps them at 0x80 to 0x9F.
    // C0-CF: А Б В Г Д Е Ж З И Й К Л М Н О П
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    // D0-DF: Р С Т У Ф Х Ц Ч Ш Щ Ъ Ы Ь Э Ю Я
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    // The small letters а to п at 0xA0 to 0xAF; 866 puts its box drawing between them and р.
    // E0-EF: а б в г д е ж з и й к л м н о п
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    // The small letters р to я at 0xE0 to 0xEF.
    // F0-FF: р с т у ф х ц ч ш щ ъ ы ь э ю я
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
};
// clang-format on

// Every byte's translation in one table, so that a byte costs one load and no branch: the bytes
// of Russian text mix both halves unpredictably.
constexpr std::array<char, 256> cp866_from_cp1251 = [] {
    std::array<char, 256> table{};
    for (std::size_t byte = 0; byte < 0x80; ++byte) {
        table[byte] = static_cast<char>(byte);
    }
    for (std::size_t byte = 0x80; byte < 0x100; ++byte) {
        table[byte] = static_cast<char>(cp866_from_cp1251_upper_half[byte - 0x80]);
    }
    return table;
}();

char to_cp866(char windows_1251)
{
    return cp866_from_cp1251[static_cast<unsigned char>(windows_1251)];
}

// --- One keystroke ---------------------------------------------------------------------------

constexpr unsigned char escape = 0x1B;

// How long the rest of a key may lag behind its first byte. A terminal sends a key's bytes in one
// write; over a slow link they may come apart.
constexpr std::chrono::milliseconds key_rest_timeout{100};

// Long enough for any key a terminal sends; a run of bytes that never forms one ends there.
constexpr std::size_t longest_key = 16;

// The terminal's own mode, for the signal handlers to put back while the program waits in its own.
termios terminal_mode_to_restore{};
volatile std::sig_atomic_t terminal_mode_is_changed = 0;

// What ends the program while it waits: these must not leave the terminal without echo.
constexpr std::array<int, 4> ending_signals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void restore_terminal_and_end(int signal_number)
{
    if (terminal_mode_is_changed != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal_mode_to_restore);
    }
    // The handler was installed with SA_RESETHAND: once it returns, the signal raised again takes
    // its default action and ends the program with the status that signal gives.
    static_cast<void>(raise(signal_number));
}

using signal_actions = std::array<struct sigaction, ending_signals.size()>;

signal_actions restore_terminal_on_ending_signals()
{
    signal_actions previous{};
    struct sigaction handler {};
    handler.sa_handler = restore_terminal_and_end;
    handler.sa_flags = static_cast<int>(SA_RESETHAND);  // an unsigned constant on some systems
    sigemptyset(&handler.sa_mask);
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        sigaction(ending_signals[i], nullptr, &previous[i]);
        // A signal the program was started to ignore (nohup) stays ignored.
        if (previous[i].sa_handler != SIG_IGN) {
            sigaction(ending_signals[i], &handler, nullptr);
        }
    }
    return previous;
}

void put_back_signal_actions(const signal_actions& previous)
{
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        sigaction(ending_signals[i], &previous[i], nullptr);
    }
}

bool is_whole_utf8_character(const std::string& bytes, std::size_t start)
{
    const auto lead = static_cast<unsigned char>(bytes[start]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return bytes.size() - start >= length;
}

// Whether `key` holds all the bytes of one keystroke: a letter (ASCII, or UTF-8 in several bytes),
// or an escape sequence, by which a terminal sends arrow, function and editing keys, Alt with a key,
// and Esc itself, which only the silence after it tells apart.
bool is_whole_key(const std::string& key)
{
    if (key.empty()) {
        return false;
    }
    if (static_cast<unsigned char>(key[0]) != escape) {
        return is_whole_utf8_character(key, 0);
    }
    if (key.size() == 1) {
        return false;
    }
    if (key[1] == '[') {
        // Control sequence: parameters, then a final byte from '@' to '~'. The Linux console sends
        // F1 to F5 as "ESC [ [" and a letter.
        for (std::size_t i = 2; i < key.size(); ++i) {
            const char c = key[i];
            if (c >= '@' && c <= '~' && !(i == 2 && c == '[')) {
                return true;
            }
        }
        return false;
    }
    if (key[1] == 'O') {
        return key.size() >= 3;  // F1 to F4 and the keypad in application mode
    }
    return is_whole_utf8_character(key, 1);  // Alt with a key
}

// One byte from `fd`, or -1 at end of input or on an error.
int read_byte(int fd)
{
    unsigned char byte = 0;
    ssize_t got = 0;
    do {
        got = read(fd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? byte : -1;
}

// Whether a byte arrives on `fd` within `timeout`.
bool byte_arrives(int fd, std::chrono::milliseconds timeout)
{
    pollfd input{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&input, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Reads one whole keystroke from the terminal `fd` and returns its first byte, or -1 at end of
// input. Takes exactly the key's bytes, so that none of them reaches the shell and anything typed
// after it does.
int read_key(int fd)
{
    const int first = read_byte(fd);
    if (first < 0) {
        return -1;
    }
    std::string key(1, static_cast<char>(first));
    while (!is_whole_key(key) && key.size() < longest_key && byte_arrives(fd, key_rest_timeout)) {
        const int next = read_byte(fd);
        if (next < 0) {
            break;
        }
        key += static_cast<char>(next);
    }
    return first;
}

// Standard input is a terminal in the mode `own_mode`: waits for a key in a mode of the program's
// own, then puts the terminal's mode back as it was, also when a signal ends the program meanwhile.
int read_key_from_terminal(const termios& own_mode)
{
    termios key_mode = own_mode;
    // Each key as it is pressed, unechoed; Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-V, Ctrl-S and Ctrl-Q are
    // keys like any other, as on the Windows console. Output processing stays as it is.
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    key_mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;

    terminal_mode_to_restore = own_mode;
    const signal_actions previous = restore_terminal_on_ending_signals();
    terminal_mode_is_changed = 1;
    int key = -1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &key_mode) == 0) {
        key = read_key(STDIN_FILENO);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &own_mode);
    terminal_mode_is_changed = 0;
    put_back_signal_actions(previous);
    return key;
}

}  // namespace

namespace posix_console {

int CharToOemA(const char* ansi, char* oem)
{
    if (ansi == nullptr || oem == nullptr) {
        return 0;
    }
    while ((*oem++ = to_cp866(*ansi++)) != '\0') {
    }
    return 1;
}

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
