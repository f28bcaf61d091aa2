# Cross build for the 32-bit ARMv7 hard-float boards (Debian armhf) with
# Debian's g++-arm-linux-gnueabihf; the programs run here under
# qemu-arm-static. The ABI is the distribution's own, 32-bit time_t and
# off_t included, as the armhf Qt the viewer links was built with.
set(CROSS_ARCH armhf)
set(CROSS_TRIPLET arm-linux-gnueabihf)
set(CROSS_QEMU qemu-arm-static)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
