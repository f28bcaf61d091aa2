# Cross build for the ARM64 board with Debian's cross toolchain
# (g++-aarch64-linux-gnu). The arm64 Qt 5 of the viewer comes from Debian's
# multiarch packages (/usr/lib/aarch64-linux-gnu); Qt's code generators
# (moc, rcc) are the native ones, which is what those packages expect.
# Programs are run under qemu-user (qemu-user-static), so ctest and
# gtest_discover_tests can run the arm64 test programs on this machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program(QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64})

# Libraries and headers: the cross toolchain's own and the arm64 multiarch
# directories, never the native ones. Programs (moc, rcc, ...): the host's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
