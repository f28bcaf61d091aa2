#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A program the hook started, as its state records it: the process ID with
// the process's start time (a PID reused by another process has another).
struct StartedProgram {
    std::string program;  // "ledscroll" or "marqueeview"
    pid_t pid = 0;
    unsigned long long startTime = 0;
};

// The directory of the hook's state: $XDG_RUNTIME_DIR/marquee-hook where
// set, else /run/marquee-hook for root and /tmp/marquee-hook-UID for
// others. Made (0700) when missing; refused when it is not a directory of
// this user's. Empty with the reason in *why.
std::string stateDirectory(std::string* why);

// Holds the state's lock until the descriptor is closed; -1 on failure.
int lockState(const std::string& dir);

std::vector<StartedProgram> readState(const std::string& dir);
bool writeState(const std::string& dir, const std::vector<StartedProgram>& programs);

// The process is there, not yet ended, and the one that was started.
bool stillRunning(const StartedProgram& program);

// SIGTERM to each that still runs, then waits until each has ended
// (SIGKILL to one that takes longer than graceMs). Logs what it did.
void endPrograms(const std::vector<StartedProgram>& programs, int graceMs);

// The program's path in PATH's directories, or empty.
std::string findOnPath(const std::string& name);

// Starts argv[0]'s file (path) detached: in a session of its own, standard
// input /dev/null, output and errors to outputFd, no other descriptor of
// ours, default signal handling. Returns once it has exec'd (or failed:
// false, errno's text in *why).
bool startDetached(const std::string& path, const std::vector<std::string>& argv, int outputFd,
                   StartedProgram* started, std::string* why);
