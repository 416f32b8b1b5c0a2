# A build for another Linux machine with Debian's cross compiler for OWNER_DEMO_CROSS_TRIPLET (as
# g++-aarch64-linux-gnu), its programs run under qemu's user-mode emulator (package qemu-user), so
# that CTest runs the checks through it. Included by the toolchain file of each machine.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${OWNER_DEMO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${OWNER_DEMO_CROSS_TRIPLET}-g++)
# -L: the tree qemu takes the program's loader and libraries from, where they are not found on
# this machine under the same path. The cross compiler's has no iconv modules (gconv), so the
# program cannot convert its output on a terminal there; a Debian root of that machine has them
# (its required packages unpacked: tools/debian-tree --foreign=ARCH bookworm makes one once and
# prints its path).
set(OWNER_DEMO_QEMU_ROOT /usr/${OWNER_DEMO_CROSS_TRIPLET} CACHE PATH "The machine's root for qemu -L")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${OWNER_DEMO_QEMU_MACHINE} -L ${OWNER_DEMO_QEMU_ROOT})

set(CMAKE_FIND_ROOT_PATH /usr/${OWNER_DEMO_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
