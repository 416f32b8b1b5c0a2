/* Runs a program once as a user has it and reports what the run cost: its wall time from start to
   end, its peak memory and its page faults, as the kernel counts them for a waited-for child. A
   small parent, linked statically, so that what it measures holds little of its own: a child's
   peak memory includes what it had before it started the program, a copy of its parent.

   Usage: whole_run WAY LINES PROGRAM [ARGUMENT...]
   WAY is how standard input and output are connected:
     pipe              both pipes, the key ("\n") already in standard input;
     terminal          both a new pseudo-terminal, the program's controlling terminal, and the key
                       (Enter) typed once LINES lines have come out;
     terminal-output   standard output a new pseudo-terminal, standard input /dev/null.
   Standard error stays whole_run's. What the program wrote comes out on whole_run's standard
   output as it came; then one line on standard error:
     seconds=S peak_kib=K minor_faults=M major_faults=J status=X
   X is the program's exit status, or 128 and the signal's number where a signal ended it. */

#define _XOPEN_SOURCE 600 /* NOLINT(bugprone-reserved-identifier): posix_openpt, grantpt, ptsname */

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* How long the program may stay silent before the run counts as hung. */
enum { silence_limit_ms = 10000 };

/* What connects the program: pipes, or a pseudo-terminal's two sides. */
struct connection {
    int to_program[2];   /* pipe: its standard input */
    int from_program[2]; /* pipe: its standard output */
    int master;          /* terminal: the side whole_run reads and types on */
    const char* slave;   /* terminal: the side the program gets, by name */
};

static void fail(const char* what)
{
    (void)fprintf(stderr, "whole_run: %s: %s\n", what, strerror(errno));
    exit(2);
}

static double now(void)
{
    struct timespec time;
    if (clock_gettime(CLOCK_MONOTONIC, &time) != 0) {
        fail("clock_gettime");
    }
    return (double)time.tv_sec + (double)time.tv_nsec / 1e9;
}

static int write_all(int descriptor, const char* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno != EINTR) {
            return -1;
        }
        if (written > 0) {
            bytes += written;
            count -= (size_t)written;
        }
    }
    return 0;
}

static struct connection connect_by_pipes(void)
{
    struct connection pipes = {{-1, -1}, {-1, -1}, -1, NULL};
    if (pipe(pipes.to_program) != 0 || pipe(pipes.from_program) != 0) {
        fail("no pipe");
    }
    /* The key is there before the program starts, as in a file of keys given to it. */
    if (write_all(pipes.to_program[1], "\n", 1) != 0) {
        fail("the key not written");
    }
    close(pipes.to_program[1]);
    return pipes;
}

static struct connection connect_by_terminal(void)
{
    struct connection terminal = {{-1, -1}, {-1, -1}, posix_openpt(O_RDWR | O_NOCTTY), NULL};
    if (terminal.master < 0 || grantpt(terminal.master) != 0 || unlockpt(terminal.master) != 0) {
        fail("no pseudo-terminal");
    }
    terminal.slave = ptsname(terminal.master);
    if (terminal.slave == NULL) {
        fail("no pseudo-terminal's name");
    }
    return terminal;
}

/* In the child: standard input and output as `way` has them, then the program. */
static void start(const char* way, const struct connection* connection, char** program)
{
    if (connection->master < 0) {
        dup2(connection->to_program[0], STDIN_FILENO);
        dup2(connection->from_program[1], STDOUT_FILENO);
        close(connection->to_program[0]);
        close(connection->from_program[0]);
        close(connection->from_program[1]);
    } else {
        /* A session of its own, whose controlling terminal the slave becomes as it is opened. */
        close(connection->master);
        setsid();
        const int slave = open(connection->slave, O_RDWR);
        const int input = strcmp(way, "terminal") == 0 ? slave : open("/dev/null", O_RDONLY);
        if (slave < 0 || input < 0) {
            _exit(127);
        }
        dup2(input, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        if (slave > STDOUT_FILENO) {
            close(slave);
        }
        if (input > STDOUT_FILENO && input != slave) {
            close(input);
        }
    }
    execvp(program[0], program);
    _exit(127);
}

/* Passes on what the program writes until it has closed its side: the end of file of a pipe, EIO
   from a terminal's master once no process has its slave open. With `lines`, types Enter on the
   terminal once that many lines have come out. -1 where the program stays silent too long. */
static int pass_on(const struct connection* connection, long lines)
{
    const int output = connection->master >= 0 ? connection->master : connection->from_program[0];
    long lines_seen = 0;
    int typed = 0;
    for (;;) {
        struct pollfd ready = {output, POLLIN, 0};
        const int polled = poll(&ready, 1, silence_limit_ms);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled == 0) {
            return -1;
        }
        char bytes[4096];
        const ssize_t count = read(output, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return 0;
        }
        if (write_all(STDOUT_FILENO, bytes, (size_t)count) != 0) {
            fail("the program's output not passed on");
        }
        for (ssize_t index = 0; index < count; ++index) {
            lines_seen += bytes[index] == '\n';
        }
        if (lines > 0 && !typed && lines_seen >= lines) {
            if (write_all(connection->master, "\r", 1) != 0) {
                fail("the key not typed");
            }
            typed = 1;
        }
    }
}

int main(int argc, char** argv)
{
    const char* way = argc > 1 ? argv[1] : "";
    const int on_terminal = strcmp(way, "terminal") == 0 || strcmp(way, "terminal-output") == 0;
    if (argc < 4 || !(on_terminal || strcmp(way, "pipe") == 0)) {
        (void)fprintf(stderr, "usage: whole_run pipe|terminal|terminal-output LINES PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const long lines = strcmp(way, "terminal") == 0 ? strtol(argv[2], NULL, 10) : 0;

    const struct connection connection = on_terminal ? connect_by_terminal() : connect_by_pipes();
    const double started = now();
    const pid_t child = fork();
    if (child < 0) {
        fail("no child");
    }
    if (child == 0) {
        start(way, &connection, argv + 3);
    }
    if (!on_terminal) {
        close(connection.to_program[0]);
        close(connection.from_program[1]);
    }
    if (pass_on(&connection, lines) != 0) {
        (void)fprintf(stderr, "whole_run: %s wrote nothing for %d ms; ended\n", argv[3], silence_limit_ms);
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("no child to wait for");
        }
    }
    const double ended = now();

    struct rusage usage;
    if (getrusage(RUSAGE_CHILDREN, &usage) != 0) {
        fail("no resource usage");
    }
    const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (fprintf(stderr, "seconds=%.9f peak_kib=%ld minor_faults=%ld major_faults=%ld status=%d\n",
                ended - started, usage.ru_maxrss, usage.ru_minflt, usage.ru_majflt, exit_status) < 0) {
        return 2;
    }
    return 0;
}
