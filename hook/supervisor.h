#pragma once

// The supervisor: a process of the hook's own, one per state directory,
// that owns the programs. Hook calls hand it their requests over the state
// directory's socket; it takes them in the order they arrive, writes the
// log (the calls' lines, the programs' output, each program's end), keeps
// the state file, ends what runs before a start and on a stop, and answers
// each call once its request is done. It ends once nothing runs and no
// request waits.

// The socket's name in the state directory.
extern const char kSocketName[];
// The lock a call holds while it starts a supervisor, and the supervisor
// while it ends: so a call never connects to one that is going away.
extern const char kLockName[];

// Serves the requests on listenFd, the state directory being the current
// directory, in this process (forked and detached from the caller's
// session). Never returns.
[[noreturn]] void runSupervisor(int listenFd);
