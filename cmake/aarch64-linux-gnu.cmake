# 64-bit ARM (arm64): cmake --toolchain cmake/aarch64-linux-gnu.cmake (see linux-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(OWNER_DEMO_CROSS_TRIPLET aarch64-linux-gnu)
set(OWNER_DEMO_QEMU_MACHINE aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
