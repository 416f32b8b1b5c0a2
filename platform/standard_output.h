#pragma once

// What became of the program's standard output: the buffer in place of std::cout's keeps why a
// write failed, at once, as errno and GetLastError soon hold another call's error (the wait for
// the key's, say); main closes standard output, which may fail too, and tells it at its end.

#include <optional>
#include <string>

// Keeps `reason`, the words of the C library or the console that refused a write, unless an
// earlier failure's is kept already: the first failure is the one to tell.
void keep_standard_output_failure(std::string reason);

// Why writing std::cout failed, as kept; none while every write has gone through.
std::optional<std::string> standard_output_failure();

// Flushes std::cout and closes the C library's stdout: a file system may take every write and
// refuse the data only when the file is closed, as NFS does, so the close is the last of the
// writes, and a failed one is kept as theirs is. std::cout and std::wcout are left without a
// buffer, so that nothing touches the closed stdout after it: a stream without a buffer flushes
// nothing, neither where the buffer around main goes (cout_buffer_around_main.h) nor at exit.
// Standard error stays open.
void close_standard_output();
