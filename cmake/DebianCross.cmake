# What both cross toolchain files share (cmake/aarch64-linux-gnu.cmake,
# cmake/arm-linux-gnueabihf.cmake): Debian's cross compilers for
# CROSS_TRIPLET, the libraries of the Debian architecture CROSS_ARCH from the
# multiarch packages (/usr/lib/CROSS_TRIPLET), and qemu-user CROSS_QEMU as the
# emulator, so ctest and gtest_discover_tests run the target's programs on
# this machine. Qt's code generators (moc, rcc) are the native ones, which is
# what the multiarch Qt packages expect.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_TRIPLET})

set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)

find_program(CROSS_EMULATOR ${CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_EMULATOR})

# Libraries and headers: the cross toolchain's own and the multiarch
# directories, never the native ones. Programs (moc, rcc, ...): the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
