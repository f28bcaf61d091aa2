# Links every program outside viewer/ and vboard/ statically (ledscroll-sim,
# gvn-sim and the test programs; ledscroll and gvn are static anyway),
# included after every target is defined. A cross build always does
# (cmake/CrossBuild.cmake), so that qemu-user runs its programs with no
# libraries of the target; the Debian packages ask for it natively too
# (STATIC_PROGRAMS), so that ledscroll-sim and gvn-sim are built alike on
# every architecture. The viewer, vboard and their tests stay dynamic:
# Debian's Qt and libfuse3 are shared only.
function(link_static_outside_qt_and_fuse dir)
    file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${dir})
    if(NOT path MATCHES "(^|/)(viewer|vboard)(/|$)")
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
        link_static_outside_qt_and_fuse(${subdir})
    endforeach()
endfunction()
link_static_outside_qt_and_fuse(${CMAKE_SOURCE_DIR})
