// COMMAND as vboard's child: started, waited for with the signals vboard
// gets passed on to it, and its status turned into vboard's own.
#pragma once

#include <sys/types.h>

namespace vboard {

// Starts argv[0] (searched in PATH) with the environment as it is, in a PID
// namespace of its own where the system allows one: the child returned is
// then the namespace's first process, COMMAND's parent, whose end (or
// vboard's) ends all of COMMAND; else COMMAND itself, whose descendants
// left behind are reparented to this process. -1 with errno when it cannot
// be started; a missing program ends the child with 127.
pid_t startCommand(char* const* argv);

// Waits for child, passing SIGINT, SIGTERM, SIGHUP and SIGQUIT on to it, and
// reaping any other child that ends meanwhile (onOther is told which).
// Returns the shell's status: the exit code, or 128 + N after signal N.
int waitForCommand(pid_t child, void (*onOther)(pid_t pid, int status));

// Kills and reaps what COMMAND left running (descendants reparented here),
// but keep.
void endLeftovers(pid_t keep);

}  // namespace vboard
