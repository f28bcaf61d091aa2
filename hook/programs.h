#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A program the supervisor started, as the state file records it: the
// process ID with the process's start time and the boot it ran in, so that
// an ID another process has now (in this boot or a later one) is never
// taken for it.
struct RecordedProgram {
    std::string name;  // "ledscroll" or "marqueeview"
    pid_t pid = 0;
    unsigned long long startTime = 0;
    std::string boot;
};

// This boot's ID (the kernel's random boot_id), "-" where it cannot be read.
std::string bootId();

// The process's start time (field 22 of /proc/PID/stat) and whether it has
// not ended yet (a zombie has ended; its parent has not collected it).
bool processStat(pid_t pid, unsigned long long* startTime, bool* alive);

// The recorded process is there, has not ended, and is the one recorded.
bool stillRunning(const RecordedProgram& program);

// The state file "running" in the current directory (the state directory):
// one "NAME PID START-TIME BOOT" a line.
std::vector<RecordedProgram> readRunning();
bool writeRunning(const std::vector<RecordedProgram>& programs);

// A descriptor that refers to the process for as long as it is open (-1
// where the kernel has none), and a signal sent through it where there is one.
int openPidfd(pid_t pid);
bool signalProcess(pid_t pid, int pidfd, int signal);

// "status 3", "SIGTERM": how a wait status ended.
std::string endedHow(int status);

// Starts path with args after it and the environment given: in a session
// of its own, in /, standard input /dev/null, output and errors into a
// pipe whose reading end (non-blocking) is *output, default signal
// handling, no other descriptor. Returns once it has exec'd; false with
// the reason in *why when it could not be started.
bool spawnProgram(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment, RecordedProgram* started, int* output,
                  std::string* why);
