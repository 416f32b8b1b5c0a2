// The one kept reason of standard_output.h, which every buffer in place of std::cout's writes and
// main reads, and the close of standard output.

#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

namespace {

// Constant-initialised, so that it outlives the buffers, which are flushed after main.
std::optional<std::string> kept_failure;

}  // namespace

void keep_standard_output_failure(std::string reason)
{
    if (!kept_failure) {
        kept_failure = std::move(reason);
    }
}

std::optional<std::string> standard_output_failure()
{
    return kept_failure;
}

void close_standard_output()
{
    std::cout.flush();  // a failed write is kept by the buffer that made it
    // Neither stream on stdout keeps a buffer: the C++ library flushes std::wcout, too, at exit,
    // and its buffer is the library's, on stdout.
    std::cout.rdbuf(nullptr);
    std::wcout.rdbuf(nullptr);
    if (std::fclose(stdout) != 0) {
        keep_standard_output_failure(std::strerror(errno));
    }
}
