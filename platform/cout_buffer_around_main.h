#pragma once

// What both platforms' output does around main: puts a buffer of its own in place of std::cout's
// before main and takes it away after main, flushed, while std::cout is still there (the standard
// streams outlive every object defined after <iostream>). Where main has closed standard output
// (close_standard_output, standard_output.h), std::cout stays without a buffer: the C++ library's,
// put back, would flush the closed stdout at exit.

#include "output_buffer.h"

#include <iostream>
#include <memory>
#include <streambuf>
#include <utility>

class cout_buffer_around_main {
public:
    // `buffer`, made before main by the platform's output.
    explicit cout_buffer_around_main(std::unique_ptr<output_buffer> buffer)
        : replaced_(std::cout.rdbuf()), buffer_(std::move(buffer))
    {
        std::cout.rdbuf(buffer_.get());
    }
    cout_buffer_around_main(const cout_buffer_around_main&) = delete;
    cout_buffer_around_main& operator=(const cout_buffer_around_main&) = delete;
    ~cout_buffer_around_main()
    {
        if (std::cout.rdbuf() == buffer_.get()) {
            std::cout.flush();
            std::cout.rdbuf(replaced_);
        }
    }

private:
    std::streambuf* replaced_;
    std::unique_ptr<output_buffer> buffer_;
};
