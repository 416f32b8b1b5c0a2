#include "console.h"
#include "key_grammar.h"
#include "terminal_locale.h"

#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace {

// How long the rest of a key may lag behind its first byte. A terminal sends a key's bytes in one
// write; over a slow link they may come apart.
constexpr std::chrono::milliseconds key_rest_timeout{100};

// Long enough for any key a terminal sends; a run of bytes that never forms one ends there.
constexpr std::size_t longest_key = 16;

// Whether input is ready on `fd` within `timeout`, or at all where `timeout` is null: a byte, the
// end of input, a hang-up or an error, which the next read tells apart. select rather than poll:
// some systems' poll cannot watch a terminal.
bool input_ready(int fd, const std::chrono::milliseconds* timeout)
{
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = timeout != nullptr ? clock::now() + *timeout : clock::time_point{};
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval left{};
        if (timeout != nullptr) {
            const auto microseconds =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock::now()).count();
            if (microseconds > 0) {
                left.tv_sec = static_cast<decltype(left.tv_sec)>(microseconds / 1000000);
                left.tv_usec = static_cast<decltype(left.tv_usec)>(microseconds % 1000000);
            }
        }
        const int ready = select(fd + 1, &readable, nullptr, nullptr, timeout != nullptr ? &left : nullptr);
        if (ready >= 0) {
            return ready > 0;
        }
        if (errno != EINTR) {
            return timeout == nullptr;  // the read that follows meets the same fault and ends the wait
        }
    }
}

// One byte from `fd`, or -1 at end of input, on a hang-up or on an error. An earlier program may
// have left the descriptor non-blocking; its mode is shared with other processes, so the program
// waits for input with select rather than change it.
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
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            static_cast<void>(input_ready(fd, nullptr));
        } else if (errno != EINTR) {
            return -1;
        }
    }
}

// Reads one whole keystroke from the terminal `fd` and returns its first byte, or -1 at end of
// input. Takes the key's bytes, so that none of them reaches the shell and what is typed after it
// does.
int read_key(int fd, locale_t ctype)
{
    const int first = read_byte(fd);
    if (first < 0) {
        return -1;
    }
    std::string key(1, static_cast<char>(first));
    // A byte at a time, and only while the bytes so far are the start of a key. A byte that cannot
    // continue the key ends it, but a terminal cannot take a byte back: that byte, the start of
    // whatever was typed next, has been read with the key.
    while (posix_console::key_length(key, ctype) == 0 && key.size() < longest_key &&
           input_ready(fd, &key_rest_timeout)) {
        const int next = read_byte(fd);
        if (next < 0) {
            break;  // the terminal has hung up, or its input has ended: no more of the key will come
        }
        key += static_cast<char>(next);
    }
    return first;
}

// --- The terminal's mode while the program waits ---------------------------------------------

// Both modes, for the signal handlers: the terminal's own, to put back when a signal ends or stops the
// program, and the program's, to take up again whenever it continues.
termios terminal_own_mode{};
termios terminal_key_mode{};

// Sets the terminal's mode from a signal handler. Run in the background, as after `bg`, this stops
// the program by SIGTTOU until the shell brings it to the foreground; it then sets the mode again.
void set_terminal_mode(const termios& mode)
{
    while (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
    }
}

// A signal whose default action ends the program: the terminal gets its own mode back, then the
// same signal ends the program as it would have, with a core where it gives one, so that the parent
// sees the program killed by it.
void restore_terminal_and_end(int signal_number)
{
    set_terminal_mode(terminal_own_mode);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    // Pending while this handler runs, as the signal is blocked; it takes effect as the handler
    // returns. A fault (SIGSEGV, SIGFPE) would come again from the same instruction in any case.
    static_cast<void>(raise(signal_number));
}

// A stop from outside (kill -TSTP; Ctrl-Z is a key): the shell gets its terminal back in its own mode.
// SIGCONT brings the key mode back.
void stop_in_own_mode(int /*signal_number*/)
{
    const int saved_errno = errno;
    set_terminal_mode(terminal_own_mode);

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
    errno = saved_errno;
}

// The program goes on after a stop, its own (SIGTSTP) or one it could not see (SIGSTOP), after which
// the shell has put its own mode back: the wait for a key needs the key mode again.
void continue_in_key_mode(int /*signal_number*/)
{
    const int saved_errno = errno;
    set_terminal_mode(terminal_key_mode);
    errno = saved_errno;
}

// Every signal a process can catch whose default action ends it.
std::vector<int> deadly_signals()
{
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
    // Those only some systems have.
#ifdef SIGPOLL
    signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGLOST
    signals.push_back(SIGLOST);
#endif
#ifdef SIGEMT
    signals.push_back(SIGEMT);
#endif
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {  // the real-time signals
        signals.push_back(s);
    }
#endif
    // Some systems give one signal two of these names; it is handled once, so that the action it
    // replaced is the one put back.
    std::sort(signals.begin(), signals.end());
    signals.erase(std::unique(signals.begin(), signals.end()), signals.end());
    return signals;
}

struct handled_signal {
    int number;
    void (*handler)(int);
    struct sigaction previous;
};

// The program's handler for each signal that matters while it waits, with the action it replaced.
std::vector<handled_signal> signals_to_handle()
{
    const std::vector<int> deadly = deadly_signals();
    std::vector<handled_signal> handled;
    std::transform(deadly.begin(), deadly.end(), std::back_inserter(handled), [](int s) {
        return handled_signal{s, restore_terminal_and_end, {}};
    });
    handled.push_back({SIGTSTP, stop_in_own_mode, {}});
    handled.push_back({SIGCONT, continue_in_key_mode, {}});
    return handled;
}

sigset_t signal_set(const std::vector<handled_signal>& handled)
{
    sigset_t set{};
    sigemptyset(&set);
    for (const handled_signal& s : handled) {
        sigaddset(&set, s.number);
    }
    return set;
}

// Each handler runs with every handled signal held back, so that none of them interrupts another.
// A signal the program was started to ignore (nohup) stays ignored; SIGCONT continues the program
// whatever its action, so its handler is there in any case.
void install_handlers(std::vector<handled_signal>& handled, const sigset_t& held_back)
{
    for (handled_signal& s : handled) {
        struct sigaction action {};
        action.sa_handler = s.handler;
        action.sa_mask = held_back;
        sigaction(s.number, nullptr, &s.previous);
        if (s.previous.sa_handler != SIG_IGN || s.number == SIGCONT) {
            sigaction(s.number, &action, nullptr);
        }
    }
}

void put_back_handlers(const std::vector<handled_signal>& handled)
{
    for (const handled_signal& s : handled) {
        sigaction(s.number, &s.previous, nullptr);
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
    const locale_t ctype = posix_console::terminal_locale();

    std::vector<handled_signal> handled = signals_to_handle();
    const sigset_t held_back = signal_set(handled);
    sigset_t unchanged{};
    sigprocmask(SIG_BLOCK, &held_back, &unchanged);
    terminal_own_mode = own_mode;
    terminal_key_mode = key_mode;
    install_handlers(handled, held_back);
    // TCSANOW, not TCSAFLUSH: a key typed while the lines were written is a key, as in the input
    // buffer of a Windows console.
    const bool in_key_mode = tcsetattr(STDIN_FILENO, TCSANOW, &key_mode) == 0;
    sigprocmask(SIG_SETMASK, &unchanged, nullptr);

    const int key = in_key_mode ? read_key(STDIN_FILENO, ctype) : -1;

    sigprocmask(SIG_BLOCK, &held_back, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &own_mode);
    put_back_handlers(handled);
    sigprocmask(SIG_SETMASK, &unchanged, nullptr);
    if (ctype != locale_t{}) {
        freelocale(ctype);
    }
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
