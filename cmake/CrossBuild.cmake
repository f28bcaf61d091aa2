# Cross build only (see cmake/DebianCross.cmake), included after every target
# is defined.

if(NOT CROSS_ARCH)
    message(FATAL_ERROR "Cross build without CROSS_ARCH: use a toolchain file of cmake/")
endif()
if(BUILD_TESTING)
    add_subdirectory(tests/cross)
endif()

# The target's C and Qt libraries come from the multiarch packages, where
# qemu-user finds them as they are; everything without Qt is static.
include(${CMAKE_CURRENT_LIST_DIR}/StaticPrograms.cmake)
