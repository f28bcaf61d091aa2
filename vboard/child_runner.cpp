#include "child_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace vboard {

static volatile sig_atomic_t commandPid = 0;

static void passOn(int signal)
{
    if (commandPid > 0)
        kill(commandPid, signal);
}

static const int kPassed[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static void handlePassed(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int s : kPassed)
        sigaction(s, &action, nullptr);
}

[[noreturn]] static void execCommand(char* const* argv)
{
    execvp(argv[0], argv);
    fprintf(stderr, "vboard: cannot run %s: %s\n", argv[0], strerror(errno));
    _exit(errno == ENOENT ? 127 : 126);
}

// The first process of COMMAND's PID namespace: COMMAND's parent, which
// passes vboard's signals on (the kernel gives a namespace's first process
// only those it handles), reaps the orphans and ends with COMMAND's status.
// Its end ends every process left in the namespace, and it ends with
// vboard, however vboard ends.
[[noreturn]] static void runFirstProcess(char* const* argv)
{
    // A /proc of the namespace, so that COMMAND's pids are its own there;
    // in a mount namespace of its own, so that vboard's and the server's
    // /proc stay the host's. Without it (an unprivileged user namespace in
    // a container may not mount one), the host's /proc is kept.
    if (unshare(CLONE_NEWNS) == 0)
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
    sigset_t passed, before;
    sigemptyset(&passed);
    for (int s : kPassed)
        sigaddset(&passed, s);
    sigprocmask(SIG_BLOCK, &passed, &before);
    handlePassed(passOn);
    const pid_t command = fork();
    if (command == 0) {
        handlePassed(SIG_DFL);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        execCommand(argv);
    }
    if (command < 0) {
        perror("vboard: fork");
        _exit(126);
    }
    commandPid = command;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    for (;;) {
        int status;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0 && errno != EINTR)
            _exit(126);
        if (pid == command)
            _exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
    }
}

pid_t startCommand(char* const* argv)
{
    // Orphans of COMMAND come here where it has no PID namespace of its
    // own, so that none is left behind when it ends.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Open in vboard alone: the child sees it closed once vboard has gone.
    int alive[2];
    if (pipe2(alive, O_CLOEXEC) != 0)
        return -1;
    handlePassed(passOn);
    // A fork whose child alone starts the new namespace: vboard's own later
    // children (a sanitizer's tracer at exit) stay in vboard's, which lives
    // on when the new one has ended. Where none may be made, a plain fork.
    bool ownPids = true;
    pid_t child = static_cast<pid_t>(syscall(SYS_clone, CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
    if (child < 0) {
        ownPids = false;
        child = fork();
    }
    if (child == 0) {
        handlePassed(SIG_DFL);
        // Ends with vboard even when vboard is killed outright, as the
        // server does; one already gone is seen by its pipe.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(alive[1]);
        struct pollfd gone = {alive[0], POLLIN, 0};
        if (poll(&gone, 1, 0) > 0)
            _exit(126);
        close(alive[0]);
        if (ownPids)
            runFirstProcess(argv);
        execCommand(argv);
    }
    close(alive[0]);
    if (child > 0)
        commandPid = child;
    else
        close(alive[1]);
    return child;
}

int waitForCommand(pid_t child, void (*onOther)(pid_t pid, int status))
{
    for (;;) {
        int status;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            return 126;
        }
        if (pid != child) {
            if (onOther)
                onOther(pid, status);
            continue;
        }
        commandPid = 0;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
}

// The children of this process, as the kernel lists them.
static std::vector<pid_t> children()
{
    std::vector<pid_t> pids;
    std::ifstream list("/proc/self/task/" + std::to_string(getpid()) + "/children");
    pid_t pid;
    while (list >> pid)
        pids.push_back(pid);
    return pids;
}

void endLeftovers(pid_t keep)
{
    for (;;) {
        bool any = false;
        for (pid_t pid : children()) {
            if (pid == keep)
                continue;
            any = true;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!any)
            return;
    }
}

}  // namespace vboard
