# A static program for Linux on x86-64 with musl's C library, as Alpine and many containers have it,
# by zig's compiler, which brings musl and LLVM's C++ library (libc++) for it (tools/zig). The
# program runs on this machine as it is, so this is no cross build: the checks run it directly.
get_filename_component(zig ${CMAKE_CURRENT_LIST_DIR}/../tools/zig ABSOLUTE)
set(CMAKE_CXX_COMPILER ${zig} c++ -target x86_64-linux-musl)
set(CMAKE_C_COMPILER ${zig} cc -target x86_64-linux-musl)  # GoogleTest's project enables C too
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
