// _getch on POSIX: the wait for one key, and the signals the program takes while it waits. On a
// terminal the key comes in a mode of the program's own, unechoed, taken whole and nothing of it
// left for the shell, as a Windows console gives it; the terminal gets its own mode back however
// the wait ends, by the key, by a signal that ends the program, or around a stop. Which bytes make
// one key is the key grammar's (key_grammar.h), a pure function of the bytes apart from the wait,
// so that a table of unit tests covers it. From a pipe or a file, one byte is the key.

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
#include <string>
#include <vector>

namespace {

// How long the rest of a key may lag behind its first byte. A terminal sends a key's bytes in one
// write; over a slow link they may come apart. After that the key is whole: Esc alone is told
// apart by the silence after it, and a command typed a moment later is the shell's, whole.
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

// Reads a byte at a time while `bytes` are only the start of a key: until they begin with a whole
// one, its rest lags too long, it grows too long, or the terminal has no more to give.
void read_rest_of_key(int fd, std::string& bytes, locale_t ctype)
{
    while (posix_console::key_length(bytes, ctype) == 0 && bytes.size() < longest_key &&
           input_ready(fd, &key_rest_timeout)) {
        const int next = read_byte(fd);
        if (next < 0) {
            return;  // the terminal has hung up, or its input has ended: no more of the key will come
        }
        bytes += static_cast<char>(next);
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
    read_rest_of_key(fd, key, ctype);
    // A byte that cannot continue the key ends it, but a terminal cannot take a byte back: that
    // byte, the start of the key typed next, has been read with it. The rest of that key is read
    // too, so that the shell never gets part of a character.
    if (const std::size_t length = posix_console::key_length(key, ctype);
        length != 0 && length < key.size()) {
        std::string next_key = key.substr(length);
        read_rest_of_key(fd, next_key, ctype);
    }
    return first;
}

// --- The terminal's mode while the program waits ---------------------------------------------

// Both modes, for the signal handlers: the terminal's own, to put back when a signal ends or stops the
// program, and the program's, to take up again whenever it continues.
termios terminal_own_mode{};
termios terminal_key_mode{};
// The handled signals that end the program, and the highest handled signal, for the stop's handler.
sigset_t ending_signals{};
int highest_handled_signal = 0;

// Sets the terminal's mode, also from a signal handler; false where the terminal refuses it. Run in
// the background, as after `bg`, this stops the program by SIGTTOU until the shell brings it to the
// foreground; it then sets the mode again.
bool set_terminal_mode(const termios& mode)
{
    for (;;) {
        if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

using signal_action = struct sigaction;

// Gives `signal_number` its default action and returns the action it had.
signal_action take_default_action(int signal_number)
{
    signal_action default_action{};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    signal_action previous{};
    sigaction(signal_number, &default_action, &previous);
    return previous;
}

// A signal whose default action ends the program: the terminal gets its own mode back, then the
// same signal ends the program as it would have, with a core where it gives one, so that the parent
// sees the program killed by it.
void restore_terminal_and_end(int signal_number)
{
    set_terminal_mode(terminal_own_mode);
    take_default_action(signal_number);
    // Pending while this handler runs, as the signal is blocked; unblocked, it ends the program
    // at once, here, while every other handled signal is still held back: a stop that came with it
    // never gets its turn. (A fault, SIGSEGV or SIGFPE, would come again from the same instruction
    // in any case.)
    static_cast<void>(raise(signal_number));
    sigset_t this_signal{};
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal_number);
    sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
}

// Whether a signal that ends the program is pending: held back while a handler runs.
bool ending_signal_pending()
{
    sigset_t pending{};
    sigpending(&pending);
    for (int number = 1; number <= highest_handled_signal; ++number) {
        if (sigismember(&ending_signals, number) == 1 && sigismember(&pending, number) == 1) {
            return true;
        }
    }
    return false;
}

// A stop from outside (kill -TSTP; Ctrl-Z is a key): the shell gets its terminal back in its own mode.
// SIGCONT brings the key mode back.
void stop_in_own_mode()
{
    // A signal that ends the program came with the stop; which of the two a system delivers first
    // is its own choice. The program ends by it as this handler returns, rather than stop first and
    // end only once continued.
    if (ending_signal_pending()) {
        return;
    }
    set_terminal_mode(terminal_own_mode);
    const signal_action this_handler = take_default_action(SIGTSTP);
    sigset_t tstp{};
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    static_cast<void>(raise(SIGTSTP));         // pending while this handler runs, as SIGTSTP is blocked
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);  // the process stops here, until SIGCONT
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    sigaction(SIGTSTP, &this_handler, nullptr);
}

// The program goes on after a stop, its own (SIGTSTP) or one it could not see (SIGSTOP), after which
// the shell has put its own mode back: the wait for a key needs the key mode again.
void continue_in_key_mode()
{
    set_terminal_mode(terminal_key_mode);
}

// --- The signals the program handles while it waits ------------------------------------------

// Every signal a process can catch whose default action ends it, then the stop and the continuation.
std::vector<int> handled_signals()
{
    std::vector<int> handled = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGTSTP, SIGCONT};
    // Those only some systems have.
#ifdef SIGPOLL
    handled.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
    handled.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    handled.push_back(SIGSTKFLT);
#endif
#ifdef SIGLOST
    handled.push_back(SIGLOST);
#endif
#ifdef SIGEMT
    handled.push_back(SIGEMT);
#endif
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {  // the real-time signals
        handled.push_back(s);
    }
#endif
    // Some systems give one signal two of these names; it is handled once, so that the action it
    // replaced is the one put back.
    std::sort(handled.begin(), handled.end());
    handled.erase(std::unique(handled.begin(), handled.end()), handled.end());
    return handled;
}

// The handler of every handled signal.
void take_signal(int signal_number)
{
    const int saved_errno = errno;
    if (signal_number == SIGTSTP) {
        stop_in_own_mode();
    } else if (signal_number == SIGCONT) {
        continue_in_key_mode();
    } else {
        restore_terminal_and_end(signal_number);
    }
    errno = saved_errno;
}

// Installs the handler for each of `signals` and returns the actions it replaced. The handler runs
// with every one of them held back, so that none interrupts another. A signal the program was
// started to ignore (nohup) stays ignored; SIGCONT continues the program whatever its action, so
// its handler is there in any case.
std::vector<signal_action> install_handler(const std::vector<int>& signals, const sigset_t& held_back)
{
    signal_action handler{};
    handler.sa_handler = take_signal;
    handler.sa_mask = held_back;
    std::vector<signal_action> replaced(signals.size());
    for (std::size_t i = 0; i < signals.size(); ++i) {
        sigaction(signals[i], nullptr, &replaced[i]);
        if (replaced[i].sa_handler != SIG_IGN || signals[i] == SIGCONT) {
            sigaction(signals[i], &handler, nullptr);
        }
    }
    return replaced;
}

void put_back_actions(const std::vector<int>& signals, const std::vector<signal_action>& replaced)
{
    for (std::size_t i = 0; i < signals.size(); ++i) {
        sigaction(signals[i], &replaced[i], nullptr);
    }
}

sigset_t signal_set(const std::vector<int>& signals)
{
    sigset_t set{};
    sigemptyset(&set);
    for (const int number : signals) {
        sigaddset(&set, number);
    }
    return set;
}

// `set` without `signals`.
sigset_t signal_set_without(sigset_t set, const std::vector<int>& signals)
{
    for (const int number : signals) {
        sigdelset(&set, number);
    }
    return set;
}

// Standard input is a terminal in the mode `own_mode`: waits for a key in a mode of the program's
// own, then puts the terminal's mode back as it was, also when a signal ends or stops the program
// meanwhile. The handled signals are held back while the mode and the handlers change together, so
// that no handler ever sees one without the other. While it waits, the program takes each of them,
// also one it was started with blocked, as a parent may leave one blocked by mistake: one sent to
// it before then acts as the wait begins. After the key, the signal mask and the actions are put
// back as they were too.
int read_key_from_terminal(const termios& own_mode)
{
    termios key_mode = own_mode;
    // Each key as it is pressed, unechoed; Ctrl-C, Ctrl-Z, Ctrl-\ (ISIG), Ctrl-S, Ctrl-Q (IXON),
    // Ctrl-V, Ctrl-O (IEXTEN, which BSD systems honour outside ICANON too) and Ctrl-D are keys
    // like any other, as on the Windows console. The key's bytes as the terminal sends them, with
    // every input flag cleared that changes them, as cfmakeraw clears them: ISTRIP would cut each
    // to seven bits (UTF-8's я to `Q` and Ctrl-O, the second left for the shell); PARMRK would pass
    // a byte 0xFF as two (Windows-1251's я, KOI8-R's Ъ), the second left for the shell; IGNCR would
    // drop Enter, INLCR would make Ctrl-J a CR and ICRNL Enter a Ctrl-J (Enter is CR, 13, as
    // _getch gives it on Windows); IGNBRK and BRKINT would drop a break or make it SIGINT, where
    // it is a key, NUL, as Ctrl-@ is. Output processing stays as it is.
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    key_mode.c_iflag &=
        ~static_cast<tcflag_t>(IXON | ISTRIP | PARMRK | IGNCR | INLCR | ICRNL | IGNBRK | BRKINT);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    const locale_t ctype = posix_console::terminal_locale();

    const std::vector<int> handled = handled_signals();
    const sigset_t held_back = signal_set(handled);
    sigset_t unchanged{};
    sigprocmask(SIG_BLOCK, &held_back, &unchanged);
    terminal_own_mode = own_mode;
    terminal_key_mode = key_mode;
    ending_signals = signal_set_without(held_back, {SIGTSTP, SIGCONT});
    highest_handled_signal = handled.back();
    const std::vector<signal_action> replaced = install_handler(handled, held_back);
    // TCSANOW, not TCSAFLUSH: a key typed while the lines were written is a key, as in the input
    // buffer of a Windows console.
    const bool in_key_mode = set_terminal_mode(key_mode);
    const sigset_t waiting = signal_set_without(unchanged, handled);
    sigprocmask(SIG_SETMASK, &waiting, nullptr);

    const int key = in_key_mode ? read_key(STDIN_FILENO, ctype) : -1;

    sigprocmask(SIG_BLOCK, &held_back, nullptr);
    set_terminal_mode(own_mode);
    put_back_actions(handled, replaced);
    sigprocmask(SIG_SETMASK, &unchanged, nullptr);
    if (ctype != locale_t{}) {
        freelocale(ctype);
    }
    return key;
}

}  // namespace

inline namespace windows_names {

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

}  // namespace windows_names
