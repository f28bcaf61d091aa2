/*
 * Low-level process helpers for the supervisor. The "running" file records name, pid, start time
 * and boot ID, read and replaced relative to the current directory. stillRunning matches a record
 * against this boot and /proc. pidfd helpers open a process handle and signal through it, and
 * endedHow words a wait status. spawnProgram forks a child of the caller and lets it exec only
 * after its start time is read; it returns the child's output pipe, non-blocking, for the caller
 * to read and reap.
 */
#include "programs.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "regular_file.h"

namespace {

// A relative name, so it resolves against the current directory.
const char kRunning[] = "running";

void closeBoth(int fds[2])
{
    close(fds[0]);
    close(fds[1]);
}

// Loops until size bytes, end of file or an error, retrying after EINTR; returns the count, e.g. 0
// when the writer closed before sending any of the 4 bytes asked for.
ssize_t readFully(int fd, void* buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, static_cast<char*>(buffer) + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

// Reads at most 63 bytes and trims trailing newlines and spaces. "-" when unreadable, empty or
// holding whitespace inside, so the value is always one field of the four on a "running" line.
std::string bootId()
{
    char id[64];
    const int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "-";
    const ssize_t n = read(fd, id, sizeof id - 1);
    close(fd);
    std::string boot(id, n > 0 ? static_cast<size_t>(n) : 0);
    while (!boot.empty() && (boot.back() == '\n' || boot.back() == ' '))
        boot.pop_back();
    return boot.empty() || boot.find_first_of(" \t\n") != std::string::npos ? "-" : boot;
}

bool processStat(pid_t pid, unsigned long long* startTime, bool* alive)
{
    char path[40];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0)
        return false;
    buffer[n] = '\0';
    // The name in brackets may hold anything: the fields follow its last ')'.
    const char* rest = strrchr(buffer, ')');
    if (rest == nullptr)
        return false;
    std::istringstream fields(rest + 1);
    std::string state;
    fields >> state;
    std::string skip;
    // The state is field 3, so these 18 reads skip fields 4 to 21 and the next extraction gets
    // field 22.
    for (int field = 4; field < 22; field++)
        fields >> skip;
    unsigned long long start = 0;
    if (!(fields >> start))
        return false;
    *startTime = start;
    *alive = state != "Z" && state != "X" && state != "x";
    return true;
}

// The boot is compared first: start times count from boot, so a record from an earlier boot fails
// without reading /proc.
bool stillRunning(const RecordedProgram& program)
{
    unsigned long long start = 0;
    bool alive = false;
    return program.boot == bootId() && processStat(program.pid, &start, &alive) && alive &&
           start == program.startTime;
}

// Anything but a plain Read result, such as a missing file, gives an empty list.
std::vector<RecordedProgram> readRunning()
{
    std::vector<RecordedProgram> programs;
    std::string text, why;
    if (readRegularFile(kRunning, kConfigFileLimit, &text, &why) != FileRead::Read)
        return programs;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        RecordedProgram p;
        long long pid = 0;
        // A line is kept only with all four fields and a pid between 2 and 2^31-1.
        if (fields >> p.name >> pid >> p.startTime >> p.boot && pid > 1 && pid < (1LL << 31)) {
            p.pid = static_cast<pid_t>(pid);
            programs.push_back(p);
        }
    }
    return programs;
}

// Returns true only when the whole text went out in one write, the close succeeded and
// "running.new" was renamed over "running". O_NOFOLLOW refuses a symlink at the temporary name.
bool writeRunning(const std::vector<RecordedProgram>& programs)
{
    std::string text;
    for (const RecordedProgram& p : programs)
        text +=
            p.name + ' ' + std::to_string(p.pid) + ' ' + std::to_string(p.startTime) + ' ' + p.boot + '\n';
    const std::string temporary = std::string(kRunning) + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written && rename(temporary.c_str(), kRunning) == 0;
}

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

// A failure through the pidfd falls back to kill only on ENOSYS, a kernel without the call; any
// other error returns false.
bool signalProcess(pid_t pid, int pidfd, int signal)
{
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0 && syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0)
        return true;
    if (pidfd >= 0 && errno != ENOSYS)
        return false;
#endif
    (void)pidfd;
    return kill(pid, signal) == 0;
}

// E.g. exit 3 gives "with status 3", and signal 15 gives "by SIGTERM" from sigabbrev_np's "TERM";
// a signal with no abbreviation is given by number.
std::string endedHow(int status)
{
    if (WIFEXITED(status))
        return "with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        return std::string("by ") +
               (name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(WTERMSIG(status)));
    }
    return "with wait status " + std::to_string(status);
}

bool spawnProgram(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment, RecordedProgram* started, int* output,
                  std::string* why)
{
    // argv[0] is the path itself, followed by args, and envp holds only the given environment.
    std::vector<char*> argv{const_cast<char*>(path.c_str())}, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // out: the program's output; report: exec's errno if it fails; go:
    // the word to exec, once its start time has been read.
    int out[2], report[2], go[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        *why = strerror(errno);
        return false;
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        *why = strerror(errno);
        closeBoth(out);
        return false;
    }
    if (pipe2(go, O_CLOEXEC) != 0) {
        *why = strerror(errno);
        closeBoth(out);
        closeBoth(report);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        *why = strerror(errno);
        closeBoth(out);
        closeBoth(report);
        closeBoth(go);
        return false;
    }
    if (pid == 0) {
        // A session of its own: the frontend's terminal and process group
        // are not its.
        setsid();
        struct sigaction dflt;
        memset(&dflt, 0, sizeof dflt);
        dflt.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; s++)
            sigaction(s, &dflt, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0)
            dup2(null, 0);
        // Output and errors share the pipe's write end. The dup2 copies are not close-on-exec,
        // while out[1] itself closes at exec.
        dup2(out[1], 1);
        dup2(out[1], 2);
        // Nothing of the supervisor's stays open in it (the two pipes close
        // at exec).
        for (int fd = 3; fd < 1024; fd++)
            if (fd != report[1] && fd != go[0])
                close(fd);
        close_range(1024, ~0U, 0);
        if (chdir("/") != 0) {}
        char word = 0;
        // Waits for the parent's word; end of file, with no word, means exit 127 without exec.
        if (readFully(go[0], &word, 1) != 1)
            _exit(127);
        execve(path.c_str(), argv.data(), envp.data());
        const int error = errno;
        if (write(report[1], &error, sizeof error) < 0)
            _exit(127);
        _exit(127);
    }
    // The parent's copy of out[1] is closed so out[0] sees end of file once the program and its
    // own children have closed theirs.
    close(out[1]);
    close(report[1]);
    close(go[0]);
    // The parent reads the start time from /proc itself: a process's view
    // of its own /proc entry may be an emulator's (qemu-user). It waits for
    // the word, so its entry is there to read.
    unsigned long long start = 0;
    bool alive = false;
    const bool known = processStat(pid, &start, &alive);
    const char word = 1;
    if (known && write(go[1], &word, 1) != 1) {}
    close(go[1]);
    int error = 0;
    // 0 bytes when exec closed report, 4 when the child wrote exec's errno.
    const ssize_t n = readFully(report[0], &error, sizeof error);
    close(report[0]);
    // On failure the output end is closed and the child, which exits 127, is reaped so no zombie
    // stays.
    if (!known || n == static_cast<ssize_t>(sizeof error)) {
        *why = known ? strerror(error) : "its process could not be looked at";
        close(out[0]);
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        return false;
    }
    // Non-blocking, so the caller's reads return EAGAIN instead of stalling when the program is
    // quiet.
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    started->pid = pid;
    started->startTime = start;
    started->boot = bootId();
    *output = out[0];
    return true;
}
