# IBM Z (s390x), whose bytes are big-endian: cmake --toolchain cmake/s390x-linux-gnu.cmake (see linux-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(OWNER_DEMO_CROSS_TRIPLET s390x-linux-gnu)
set(OWNER_DEMO_QEMU_MACHINE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
