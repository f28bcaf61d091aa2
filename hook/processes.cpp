/*
 * Starts programs detached, records them, and later ends them, all from the hook's own process.
 * stateDirectory picks and checks a per-user directory. lockState takes an exclusive flock on its
 * "lock" file. readState and writeState load and replace the "running" file, one program, pid and
 * start time per line. stillRunning compares a recorded start time with the one in /proc/PID/stat,
 * so a pid now held by another process is not taken for the program. endPrograms sends SIGTERM,
 * waits through pidfds or by looking again, then sends SIGKILL. startDetached double-forks and
 * uses two pipes so the parent reads the new process's start time before that process may exec.
 */
#include "processes.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "hook_log.h"

namespace {

// Name of the state file inside the state directory; readState parses it and writeState replaces
// it.
const char kStateFile[] = "running";

// Field 22 of /proc/PID/stat, and whether the process has not ended yet
// (a zombie has ended; its parent just has not collected it).
bool readStat(pid_t pid, unsigned long long* startTime, bool* alive)
{
    // Large enough for "/proc/", any int printed in decimal (at most 11 characters) and "/stat",
    // with room to spare.
    char path[40];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[1024];
    // One read of at most 1023 bytes, leaving one byte for the terminating zero written below.
    const ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0)
        return false;
    buffer[n] = '\0';
    // The name in brackets may hold anything: the fields follow its last ')'.
    const char* rest = strrchr(buffer, ')');
    if (rest == nullptr)
        return false;
    // Parsing starts after the name, so the first word read is the state, field 3.
    std::istringstream fields(rest + 1);
    std::string state;
    fields >> state;
    std::string skip;
    // Reads fields 4 through 21, 18 words, so the next extraction yields field 22: the start time
    // in clock ticks since boot.
    for (int field = 4; field < 22; field++)
        fields >> skip;
    unsigned long long start = 0;
    // When the line is too short, the outputs are left untouched and false tells the caller
    // nothing was read.
    if (!(fields >> start))
        return false;
    *startTime = start;
    *alive = state != "Z" && state != "X" && state != "x";
    return true;
}

// Returns -1 with errno ENOSYS when the headers have no number for the call; a kernel without it
// also returns -1. A pidfd keeps naming its process even after the pid is reused.
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// With a pidfd and the syscall available, the signal can only reach that process, and a failure
// there is returned as is, with no kill. Otherwise the signal goes by pid through kill.
bool signalProcess(pid_t pid, int pidfd, int signal)
{
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0)
        return syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
#endif
    (void)pidfd;
    return kill(pid, signal) == 0;
}

// Monotonic milliseconds, so deadlines do not move with the wall clock; e.g. 5 s and 250000000 ns
// give 5250.
long long nowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// One program being ended: pidfd is -1 where none could be opened, and ended is set once its end
// has been seen so it is not looked at again.
struct Ending {
    StartedProgram program;
    int pidfd;
    bool ended;
};

// A pidfd polls readable once its process has ended; the zero timeout only looks and never waits.
// Without a pidfd, /proc is read through stillRunning.
bool endedNow(const Ending& e)
{
    if (e.pidfd >= 0) {
        struct pollfd p = {e.pidfd, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    return !stillRunning(e.program);
}

// Waits until every one has ended or the deadline passes; true when all did.
bool waitEnded(std::vector<Ending>* endings, long long deadline)
{
    // Each round marks newly ended programs, then sleeps until a pidfd fires or the short retry
    // passes, and looks again.
    for (;;) {
        std::vector<struct pollfd> fds;
        bool polling = false, waiting = false;
        for (Ending& e : *endings) {
            if (e.ended)
                continue;
            if (endedNow(e)) {
                e.ended = true;
                continue;
            }
            waiting = true;
            if (e.pidfd >= 0)
                fds.push_back({e.pidfd, POLLIN, 0});
            else
                polling = true;
        }
        // No program left to wait for, which includes an empty list: true at once.
        if (!waiting)
            return true;
        const long long left = deadline - nowMs();
        if (left <= 0)
            return false;
        // A pidfd wakes us when its process ends; without one, look again
        // shortly.
        const int timeout = polling ? static_cast<int>(left < 10 ? left : 10) : static_cast<int>(left);
        // The result is not checked: the next round looks at every program again, which also
        // covers EINTR.
        poll(fds.data(), fds.size(), timeout);
    }
}

// Makes the directory with mode 0700, or accepts one that exists. lstat then refuses a symlink
// (not S_ISDIR) or a directory owned by another user.
bool ownDirectory(const std::string& dir, std::string* why)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = dir + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        *why = dir + ": " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        *why = dir + " is not a directory of this user's";
        return false;
    }
    return true;
}

}  // namespace

std::string stateDirectory(std::string* why)
{
    // secure_getenv yields null in a secure-execution process, so the variable is ignored there;
    // an empty or relative value is passed over as well.
    const char* runtime = secure_getenv("XDG_RUNTIME_DIR");
    std::string dir;
    if (runtime != nullptr && runtime[0] == '/')
        dir = std::string(runtime) + "/marquee-hook";
    else if (geteuid() == 0)
        dir = "/run/marquee-hook";
    else
        dir = "/tmp/marquee-hook-" + std::to_string(geteuid());
    // Empty on failure, with ownDirectory's reason already in *why.
    return ownDirectory(dir, why) ? dir : std::string();
}

// O_NOFOLLOW refuses a symlink at the lock's name, and O_CLOEXEC keeps exec'd programs from
// holding the lock. flock blocks until the lock is free, retrying after EINTR.
int lockState(const std::string& dir)
{
    const int fd = open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

std::vector<StartedProgram> readState(const std::string& dir)
{
    std::vector<StartedProgram> programs;
    // A missing or unreadable file yields no lines and so an empty list.
    std::ifstream file(dir + "/" + kStateFile);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        StartedProgram p;
        long long pid = 0;
        // A line counts only if all three fields parse and the pid is between 2 and 2^31-1; e.g.
        // "x 1 500" leaves p.pid at 0 and is dropped below.
        if (fields >> p.program >> pid >> p.startTime && pid > 1 && pid < (1LL << 31))
            p.pid = static_cast<pid_t>(pid);
        if (p.pid > 1)
            programs.push_back(p);
    }
    return programs;
}

bool writeState(const std::string& dir, const std::vector<StartedProgram>& programs)
{
    const std::string path = dir + "/" + kStateFile;
    // Written under "running.new" and then renamed over the file, so a reader sees either the old
    // list or the new one whole.
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::trunc);
        for (const StartedProgram& p : programs)
            file << p.program << ' ' << p.pid << ' ' << p.startTime << '\n';
        // Flushing before checking the stream catches a failed write, which returns false and
        // leaves the old file in place.
        file.flush();
        if (!file)
            return false;
    }
    return rename(temporary.c_str(), path.c_str()) == 0;
}

// All three must hold: /proc readable, the process not a zombie or dead, and the same start time,
// which a later process reusing the pid would not have.
bool stillRunning(const StartedProgram& program)
{
    unsigned long long start = 0;
    bool alive = false;
    return readStat(program.pid, &start, &alive) && alive && start == program.startTime;
}

void endPrograms(const std::vector<StartedProgram>& programs, int graceMs)
{
    std::vector<Ending> endings;
    for (const StartedProgram& p : programs) {
        // Opened before the check, the pidfd is sure to be that process.
        const int pidfd = openPidfd(p.pid);
        // Already gone, or the pid belongs to someone else now: nothing to end, and its pidfd is
        // closed.
        if (!stillRunning(p)) {
            if (pidfd >= 0)
                close(pidfd);
            continue;
        }
        // A failed signal means the process is not waited for; it is not logged as ended either.
        if (!signalProcess(p.pid, pidfd, SIGTERM)) {
            if (pidfd >= 0)
                close(pidfd);
            continue;
        }
        logLine("marquee-hook: ended " + p.program + " (pid " + std::to_string(p.pid) + ") with SIGTERM");
        endings.push_back({p, pidfd, false});
    }
    // Waits up to graceMs after SIGTERM, then SIGKILLs the rest and waits up to graceMs again;
    // e.g. graceMs 10000 allows up to 20 s in all. The second wait's result is not used.
    if (!waitEnded(&endings, nowMs() + graceMs)) {
        for (Ending& e : endings) {
            // Checked again so an entry without a pidfd, whose SIGKILL goes by pid, is skipped
            // once its process has ended.
            if (e.ended || !stillRunning(e.program))
                continue;
            logProblem("marquee-hook: " + e.program.program + " (pid " + std::to_string(e.program.pid) +
                       ") still runs " + std::to_string(graceMs) + " ms after SIGTERM: SIGKILL");
            signalProcess(e.program.pid, e.pidfd, SIGKILL);
        }
        waitEnded(&endings, nowMs() + graceMs);
    }
    // Each pidfd is closed here once, after both waits.
    for (Ending& e : endings)
        if (e.pidfd >= 0)
            close(e.pidfd);
}

// Uses a fixed list when PATH is unset. An empty entry stands for the current directory.
std::string findOnPath(const std::string& name)
{
    const char* path = secure_getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + name;
        struct stat st;
        // stat follows symlinks, so a link to an executable file counts; access checks with the
        // real user ID.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool startDetached(const std::string& path, const std::vector<std::string>& argv, int outputFd,
                   StartedProgram* started, std::string* why)
{
    // Pointers into the argv strings, which outlive the exec; the trailing null ends the list as
    // execv needs.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // report: the program's pid, then exec's errno if it fails; go: the
    // word to exec, once its start time has been read.
    int report[2], go[2];
    // Both pipes are close-on-exec, so a successful exec closes the grandchild's write end of
    // report and the parent reads end of file there.
    if (pipe2(report, O_CLOEXEC) != 0) {
        *why = strerror(errno);
        return false;
    }
    if (pipe2(go, O_CLOEXEC) != 0) {
        *why = strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    // The first child only starts a session and forks again; the grandchild is the program.
    const pid_t first = fork();
    if (first < 0) {
        *why = strerror(errno);
        for (int fd : {report[0], report[1], go[0], go[1]})
            close(fd);
        return false;
    }
    if (first == 0) {
        // A session of its own, and a parent that has gone: the frontend
        // neither waits for it nor takes it along when it ends its group.
        setsid();
        // The first child exits at once, status 1 if the second fork failed. The parent reaps it,
        // and the grandchild is left without that parent.
        const pid_t second = fork();
        if (second != 0)
            _exit(second < 0 ? 1 : 0);
        // Exec keeps ignored signals and the signal mask, so every handler is reset to the default
        // and nothing stays blocked.
        struct sigaction dflt;
        memset(&dflt, 0, sizeof dflt);
        dflt.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; s++)
            sigaction(s, &dflt, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // outputFd when given, else /dev/null, serves as standard output and errors; dup2 copies
        // lose close-on-exec, so 0, 1 and 2 survive the exec.
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        const int out = outputFd >= 0 ? outputFd : null;
        if (null >= 0)
            dup2(null, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // Nothing else of the frontend's or ours stays open in it (the
        // two pipes close at exec).
        for (int fd = 3; fd < 1024; fd++)
            if (fd != report[1] && fd != go[0])
                close(fd);
        // Descriptors from 1024 up, beyond the loop's range, are closed too.
        close_range(1024, ~0U, 0);
        // Leaves no directory busy through its working directory; a failure is ignored.
        if (chdir("/") != 0) {}
        // The parent reads the start time from /proc itself: a process's
        // view of its own /proc entry may be an emulator's (qemu-user).
        const long long pid = getpid();
        char word = 0;
        // Blocks until the parent has read /proc; end of file on go, with no word, means exit 127
        // without exec.
        if (write(report[1], &pid, sizeof pid) != sizeof pid || read(go[0], &word, 1) != 1)
            _exit(127);
        // On success nothing more is written: report closes at exec. On failure the 4-byte errno
        // follows.
        execv(path.c_str(), args.data());
        const int error = errno;
        if (write(report[1], &error, sizeof error) < 0)
            _exit(127);
        _exit(127);
    }
    // The parent closes its copies of the child's ends so end of file can arrive once the
    // grandchild closes or exits.
    close(report[1]);
    close(go[0]);
    int status = 0;
    // Reaps the first child, which exits right after the second fork, retrying after EINTR.
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {}
    long long pid = 0;
    size_t got = 0;
    // Collects exactly 8 bytes; end of file earlier, e.g. when the second fork failed, leaves got
    // short and the start counts as failed.
    while (got < sizeof pid) {
        const ssize_t n = read(report[0], reinterpret_cast<char*>(&pid) + got, sizeof pid - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // It waits for the word: its entry is there to read.
    unsigned long long start = 0;
    bool alive = false;
    const bool known = got == sizeof pid && readStat(static_cast<pid_t>(pid), &start, &alive);
    const char word = 1;
    // The word goes only when the start time is known; otherwise closing go lets the grandchild
    // read end of file and exit 127.
    if (known && write(go[1], &word, 1) != 1) {}
    close(go[1]);
    int error = 0;
    ssize_t n;
    // Blocks until the grandchild's end of report closes: 0 bytes at a successful exec, 4 bytes of
    // errno after a failed one.
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {}
    close(report[0]);
    if (!known) {
        *why = "it could not be started";
        return false;
    }
    // A full errno arrived, so exec failed and its message is returned.
    if (n == static_cast<ssize_t>(sizeof error)) {
        *why = strerror(error);
        return false;
    }
    started->pid = static_cast<pid_t>(pid);
    started->startTime = start;
    return true;
}
