# Cross build only (see cmake/DebianCross.cmake), included after every target
# is defined.

if(NOT CROSS_ARCH)
    message(FATAL_ERROR "Cross build without CROSS_ARCH: use a toolchain file of cmake/")
endif()
if(BUILD_TESTING)
    add_subdirectory(tests/cross)
endif()

# Every program without Qt is linked statically, so qemu-user runs the test
# programs and ledscroll-sim with no libraries of the target on this machine,
# and ledscroll is static as on the board. The viewer and its tests stay
# dynamic: Debian's Qt is shared only (the target's Qt and C libraries come
# from the multiarch packages, where qemu-user finds them as they are).
function(link_static_outside_viewer dir)
    file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${dir})
    if(NOT path MATCHES "(^|/)viewer(/|$)")
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "EXECUTABLE")
                target_link_options(${target} PRIVATE -static)
            endif()
        endforeach()
    endif()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        link_static_outside_viewer(${subdir})
    endforeach()
endfunction()
link_static_outside_viewer(${CMAKE_SOURCE_DIR})
