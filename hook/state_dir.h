#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Where the hook keeps its state (the supervisor's socket, its lock, the
// programs running) and, unless configured otherwise, its log:
// /run/marquee-hook for root; for other users the first of
// $XDG_RUNTIME_DIR/marquee-hook, $XDG_STATE_HOME/marquee-hook,
// $HOME/.local/state/marquee-hook and /tmp/marquee-hook-UID that is (or can
// be made) a directory of theirs. A variable that is unset, empty or not an
// absolute path is passed over.
std::vector<std::string> stateCandidates(uid_t euid, const char* runtimeDir, const char* stateHome,
                                         const char* home);

// The first candidate for this process that is a directory of this user's,
// made (0700, parents as needed below the variable's own directory) where
// missing; "" when none is. Each one passed over, with its reason, in
// *passed.
std::string stateDirectory(std::vector<std::string>* passed);
