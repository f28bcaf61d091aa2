#include "child_runner.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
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

pid_t startCommand(char* const* argv)
{
    // Orphans of COMMAND come here, so that none is left behind.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction pass = {};
    pass.sa_handler = passOn;
    sigemptyset(&pass.sa_mask);
    for (int s : kPassed)
        sigaction(s, &pass, nullptr);
    const pid_t child = fork();
    if (child == 0) {
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        for (int s : kPassed)
            sigaction(s, &plain, nullptr);
        // Ends with vboard even when vboard is killed outright, as the
        // server does.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execvp(argv[0], argv);
        fprintf(stderr, "vboard: cannot run %s: %s\n", argv[0], strerror(errno));
        _exit(errno == ENOENT ? 127 : 126);
    }
    if (child > 0)
        commandPid = child;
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
