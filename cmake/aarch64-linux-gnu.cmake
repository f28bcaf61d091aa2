# Cross build for the ARM64 boards with Debian's g++-aarch64-linux-gnu; the
# programs run here under qemu-aarch64-static.
set(CROSS_ARCH arm64)
set(CROSS_TRIPLET aarch64-linux-gnu)
set(CROSS_QEMU qemu-aarch64-static)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
