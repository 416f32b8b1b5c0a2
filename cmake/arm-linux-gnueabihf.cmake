# 32-bit ARM with hardware floating point (armhf): cmake --toolchain cmake/arm-linux-gnueabihf.cmake (see linux-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(OWNER_DEMO_CROSS_TRIPLET arm-linux-gnueabihf)
set(OWNER_DEMO_QEMU_MACHINE arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
