"""A Windows console program under wine set up for Russian (ANSI code page 1251, OEM code page 866),
with its standard output in a file and its console, which _getch reads, on a pseudo-terminal."""

import os
import pty
import select
import subprocess
import tempfile
import time

from locales import environment


def wine_environment(prefix):
    """wine as on a Russian Windows system, in its own prefix, quiet."""
    return dict(
        environment("ru_RU.UTF-8"),
        LANG="ru_RU.UTF-8",
        WINEPREFIX=prefix,
        WINEDEBUG="-all",
        WINEDLLOVERRIDES="mscoree,mshtml=",  # no offer to install .NET or a browser engine
    )


def _wait_for_exit(pid, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.05)
    return None


def run_with_a_key_after_a_second(program, env, expected_length, limit):
    """Runs `program` until it has written `expected_length` bytes, waits a second, then types a key.
    Gives what it wrote, whether it was still running when the key came, and its status (None
    where it did not end within `limit` seconds)."""
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, "stdout")
        descriptor = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        pid, console = pty.fork()
        if pid == 0:
            os.dup2(descriptor, 1)
            os.execvpe("wine", ["wine", program], env)
        os.close(descriptor)
        try:
            deadline = time.monotonic() + limit
            while os.path.getsize(output) < expected_length and time.monotonic() < deadline:
                # Keep the console drained, so that wine never blocks writing to it.
                if select.select([console], [], [], 0.1)[0]:
                    os.read(console, 4096)
            time.sleep(1)
            waiting = os.waitpid(pid, os.WNOHANG) == (0, 0)
            os.write(console, b"x")
            status = _wait_for_exit(pid, limit)
            with open(output, "rb") as written:
                return written.read(), waiting, status
        finally:
            try:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
            except OSError:
                pass
            os.close(console)


def end_wine(env):
    """wine's server lingers after the last program; this ends it."""
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
