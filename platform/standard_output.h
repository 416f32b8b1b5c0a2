#pragma once

// What became of the program's standard output: the buffer in place of std::cout's keeps why a
// write failed, at once, as errno and GetLastError soon hold another call's error (the wait for
// the key's, say); main tells it at its end.

#include <optional>
#include <string>

// Keeps `reason`, the words of the C library or the console that refused a write, unless an
// earlier failure's is kept already: the first failure is the one to tell.
void keep_standard_output_failure(std::string reason);

// Why writing std::cout failed, as kept; none while every write has gone through.
std::optional<std::string> standard_output_failure();
