# run_target_command(VAR TARGET): sets VAR to a command line that runs the
# program TARGET builds, for tests that start it themselves (from a shell or
# with posix_spawn) rather than through add_test's COMMAND. Natively that is
# the program itself. In a cross build it is a small generated script beside
# the program, TARGET.emulated, that runs it under the emulator, since this
# machine cannot execute it.
function(run_target_command var target)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        set(script $<TARGET_FILE:${target}>.emulated)
        list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
        file(GENERATE OUTPUT ${script}
            CONTENT "#!/bin/sh\nexec \"${emulator}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                             GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        set(${var} ${script} PARENT_SCOPE)
    else()
        set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
    endif()
endfunction()
