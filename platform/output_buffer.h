#pragma once

// The shape of the buffers in place of std::cout's on both platforms: 256 bytes held until a flush
// or a full buffer, then given to the platform's write_some, which keeps why a write failed
// (standard_output.h). A failed write fails the flush, so that std::cout reports it too.

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <streambuf>
#include <string_view>

class output_buffer : public std::streambuf {
public:
    output_buffer() { setp(pending_.data(), pending_.data() + pending_.size()); }
    output_buffer(const output_buffer&) = delete;
    output_buffer& operator=(const output_buffer&) = delete;
    ~output_buffer() override = default;

protected:
    // Writes the front of `pending` and returns how many bytes it took; the rest, a few bytes at
    // most, waits for those after it. None where a write failed, once it has kept why
    // (keep_standard_output_failure).
    virtual std::optional<std::size_t> write_some(std::string_view pending) = 0;
    // Flushes what the pending bytes were written to, once they are written; false where it failed,
    // once it has kept why.
    virtual bool flush_destination() { return true; }

    int_type overflow(int_type byte) override
    {
        if (!write_pending() || pptr() == epptr()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(byte, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(byte);
            pbump(1);
        }
        return traits_type::not_eof(byte);
    }

    int sync() override { return write_pending() && flush_destination() ? 0 : -1; }

private:
    // Writes what is pending; what write_some leaves moves to the front of the buffer. Nothing else
    // stays pending, written or not.
    bool write_pending()
    {
        const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        const std::optional<std::size_t> taken = write_some(pending);
        const std::size_t left = taken ? pending.size() - *taken : 0;
        std::memmove(pending_.data(), pending.data() + pending.size() - left, left);
        setp(pending_.data(), pending_.data() + pending_.size());
        pbump(static_cast<int>(left));
        return taken.has_value();
    }

    std::array<char, 256> pending_{};
};
