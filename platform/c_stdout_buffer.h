#pragma once

// std::cout's buffer where its bytes go to the C library's stdout: on both platforms into a file or
// a pipe, and on a POSIX terminal after the conversion (posix/terminal_output.cpp). It calls stdio
// itself, so that where a call fails, errno is still that call's when the buffer keeps it.

#include "output_buffer.h"
#include "standard_output.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

class c_stdout_buffer : public output_buffer {
protected:
    std::optional<std::size_t> write_some(std::string_view pending) override
    {
        return write(pending) ? std::optional<std::size_t>(pending.size()) : std::nullopt;
    }

    bool flush_destination() override { return stdio_succeeded(std::fflush(stdout) == 0); }

    // Writes `bytes` to stdout; false where that failed, once the reason is kept.
    bool write(std::string_view bytes)
    {
        return stdio_succeeded(std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size());
    }

private:
    // Whether the stdio call just made went through: what it returned says so, and stdout's error
    // indicator does not say otherwise, as glibc's stdout, buffered by line, can report a failed
    // write as a whole one and keep the failure in its indicator alone. Where it failed, keeps
    // errno's words: the call set errno, as POSIX asks and the Windows C run-time's write does, and
    // nothing has changed it since.
    bool stdio_succeeded(bool returned_success)
    {
        if (returned_success && std::ferror(stdout) == 0) {
            return true;
        }
        keep_standard_output_failure(std::strerror(errno));
        return false;
    }
};
