// Preloaded into the program by output_closed.py: stdio's calls on stdout, watched, and the program
// aborted, with a word on standard error, where one of them comes after stdout was closed. Such a
// call is undefined; glibc's, with nothing left to write, does nothing a file, ASan or memcheck
// would see, so that only a watch like this one tells that the program still touches stdout then:
// the C++ library's own buffer of std::cout, put back after main, flushes it at exit. The calls
// watched are those std::cout's buffers make, the program's and the C++ library's.

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

bool stdout_closed = false;

// The C library's definition of `name`, which this one stands in front of.
template <typename Function>
Function library_definition(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void refuse_closed_stdout(const FILE* stream, const char* call)
{
    if (stdout_closed && stream == stdout) {
        static_cast<void>(std::fputs(call, stderr));
        static_cast<void>(std::fputs(" on stdout after its close\n", stderr));
        std::abort();
    }
}

}  // namespace

extern "C" {

int fclose(FILE* stream)
{
    static const auto library_fclose = library_definition<int (*)(FILE*)>("fclose");
    const bool closing_stdout = stream == stdout;
    const int result = library_fclose(stream);
    stdout_closed = stdout_closed || closing_stdout;
    return result;
}

int fflush(FILE* stream)
{
    static const auto library_fflush = library_definition<int (*)(FILE*)>("fflush");
    refuse_closed_stdout(stream, "fflush");
    return library_fflush(stream);
}

std::size_t fwrite(const void* data, std::size_t size, std::size_t count, FILE* stream)
{
    static const auto library_fwrite =
        library_definition<std::size_t (*)(const void*, std::size_t, std::size_t, FILE*)>("fwrite");
    refuse_closed_stdout(stream, "fwrite");
    return library_fwrite(data, size, count, stream);
}

int putc(int byte, FILE* stream)
{
    static const auto library_putc = library_definition<int (*)(int, FILE*)>("putc");
    refuse_closed_stdout(stream, "putc");
    return library_putc(byte, stream);
}

}  // extern "C"
