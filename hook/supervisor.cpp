/*
 * Runs the supervisor's single-threaded loop, from a process whose current directory is the state
 * directory. Clients connect on the listening socket and send one request each; complete requests
 * are queued and handled one at a time as current. A stop or start first SIGTERMs every tracked
 * program, SIGKILLs it after kGraceMs, and goes on once none is left. A start then spawns new
 * children, whose output is logged line by line, and the client gets an encoded reply. Programs
 * left by an earlier supervisor are watched through pidfds or /proc. The loop ends on SIGTERM or
 * SIGINT, or once nothing runs or waits and the lock can be taken.
 */
#include "supervisor.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hook_log.h"
#include "log_text.h"
#include "programs.h"
#include "wire.h"

// Relative names, resolved in the state directory that is the current directory.
const char kSocketName[] = "socket";
const char kLockName[] = "lock";

namespace {

// ledscroll stops at its next 30 ms step and marqueeview at once; this is
// for one that hangs.
const long long kGraceMs = 10000;
// How soon to look again: for the lock a call holds for a moment, and for a
// leftover process where the kernel gives no pidfd.
const int kLockRetryMs = 50;
// How often a leftover without a pidfd is looked at through /proc.
const int kPollLeftoverMs = 10;

struct Program {
    RecordedProgram record;
    bool child = false;   // ours, reaped here; else left running by an earlier supervisor
    int output = -1;      // a child's output, until its end
    std::string partial;  // its output after the last newline
    int pidfd = -1;       // a leftover's
    // Monotonic ms when SIGTERM was sent, -1 until then; beginEnding skips a program with it set,
    // and killLate counts the grace from it.
    long long termAt = -1;
    bool killed = false;
};

struct Client {
    int fd = -1;
    std::string in;
    // Set once a whole request has been decoded; from then on its socket is no longer polled for
    // input.
    bool queued = false;
    SupervisorRequest request;
};

int listenFd = -1;
int signalFd = -1;
int lockFd = -1;
std::string stateDir;
std::vector<std::unique_ptr<Program>> programs;
std::vector<std::unique_ptr<Client>> clients;
// Clients with complete requests, in arrival order; the one being handled is taken off into
// current.
std::deque<Client*> queue;
Client* current = nullptr;
std::string logTrouble;  // why the current request's log could not be opened
// Whether beginEnding found anything to end for the current request, used for the stop's log line.
bool endedSomething = false;
bool quitting = false;

long long nowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string named(const Program& p) { return p.record.name + "[" + std::to_string(p.record.pid) + "]"; }

void logEvent(const std::string& line) { writeLog("marquee-hook: " + line); }

// Rewrites "running" from every tracked program. A failure is logged and, when a reply is given,
// added to its problems with status 1; errno comes from the failing call in writeRunning.
void saveState(SupervisorReply* reply)
{
    std::vector<RecordedProgram> records;
    for (const auto& p : programs)
        records.push_back(p->record);
    if (!writeRunning(records)) {
        const std::string line = "cannot write " + stateDir + "/running: " + strerror(errno);
        logEvent(line);
        if (reply != nullptr) {
            reply->problems.push_back("marquee-hook: " + line);
            reply->status = 1;
        }
    }
}

void programLine(const Program& p, const std::string& line) { writeLog(named(p) + ": " + line); }

// What the program has written so far, as lines; at its end, the rest.
void readOutput(Program* p, bool atEnd)
{
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(p->output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            p->partial.append(buffer, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t nl; (nl = p->partial.find('\n', start)) != std::string::npos; start = nl + 1)
            programLine(*p, p->partial.substr(start, nl - start));
        p->partial.erase(0, start);
        while (p->partial.size() >= kMaxLogLine) {
            programLine(*p, p->partial.substr(0, kMaxLogLine));
            p->partial.erase(0, kMaxLogLine);
        }
        // End of file, or any stop while atEnd is set, logs the unfinished line and closes the
        // pipe; EAGAIN otherwise keeps it open for the next poll.
        if (n <= 0) {
            if (n == 0 || atEnd) {
                if (!p->partial.empty())
                    programLine(*p, p->partial);
                p->partial.clear();
                close(p->output);
                p->output = -1;
            }
            return;
        }
    }
}

// Closes the program's descriptors and destroys it, so the pointer is invalid afterwards, then
// rewrites the state without it.
void dropProgram(Program* gone)
{
    for (size_t i = 0; i < programs.size(); i++)
        if (programs[i].get() == gone) {
            if (gone->output >= 0)
                close(gone->output);
            if (gone->pidfd >= 0)
                close(gone->pidfd);
            programs.erase(programs.begin() + static_cast<long>(i));
            break;
        }
    saveState(nullptr);
}

// Reaps with WNOHANG until no ended child is left; a pid not among the programs is reaped and
// ignored.
void reapChildren()
{
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0)
            return;
        for (const auto& p : programs) {
            if (!p->child || p->record.pid != pid)
                continue;
            // Its output is all in the pipe now: it comes before its end.
            if (p->output >= 0)
                readOutput(p.get(), true);
            logEvent(named(*p) + " ended " + endedHow(status));
            dropProgram(p.get());
            break;
        }
    }
}

// Sends SIGTERM to each program not yet signalled. A leftover whose signal fails is taken as ended
// and dropped, with i kept since the erase shifts the rest down. A child keeps waiting for its
// reaping.
void beginEnding()
{
    for (size_t i = 0; i < programs.size();) {
        Program* p = programs[i].get();
        if (p->termAt >= 0) {
            i++;
            continue;
        }
        endedSomething = true;
        if (!signalProcess(p->record.pid, p->pidfd, SIGTERM) && !p->child) {
            logEvent(named(*p) + ", left running by an earlier call, has ended");
            dropProgram(p);
            continue;
        }
        logEvent("ending " + named(*p) + (p->child ? "" : ", left running by an earlier call,") +
                 " with SIGTERM");
        p->termAt = nowMs();
        i++;
    }
}

// Erasing the unique_ptr destroys the Client, so pointers to it are invalid afterwards.
void closeClient(Client* c)
{
    close(c->fd);
    for (size_t i = 0; i < clients.size(); i++)
        if (clients[i].get() == c) {
            clients.erase(clients.begin() + static_cast<long>(i));
            return;
        }
}

void startPrograms(const SupervisorRequest& r, SupervisorReply* reply)
{
    // Each wanted program is tried on its own: a refusal or failure sets status 1 and the rest are
    // still started.
    for (const ProgramToStart& wanted : r.programs) {
        if (quitting) {
            reply->problems.push_back("marquee-hook: " + wanted.name +
                                      " not started: the supervisor is ending");
            reply->status = 1;
            continue;
        }
        std::string line = "starting " + wanted.path;
        for (const std::string& a : wanted.args)
            line += " " + logQuoted(a);
        logEvent(line);
        auto p = std::make_unique<Program>();
        p->child = true;
        p->record.name = wanted.name;
        std::string why;
        if (!spawnProgram(wanted.path, wanted.args, r.environment, &p->record, &p->output, &why)) {
            const std::string problem = wanted.path + " could not be started: " + why;
            logEvent(problem);
            reply->problems.push_back("marquee-hook: " + problem);
            reply->status = 1;
            continue;
        }
        logEvent(wanted.name + " runs as pid " + std::to_string(p->record.pid));
        programs.push_back(std::move(p));
    }
}

// The request in hand is done: its answer goes back.
void finish()
{
    SupervisorReply reply;
    const SupervisorRequest& r = current->request;
    if (r.kind == SupervisorRequest::Start)
        startPrograms(r, &reply);
    else if (r.kind == SupervisorRequest::Stop)
        logEvent(endedSomething ? "stopped" : "stop: nothing was running");
    saveState(&reply);
    if (!logTrouble.empty())
        reply.problems.push_back("marquee-hook: cannot write the log " + r.logPath + ": " + logTrouble);
    const std::string bytes = encodeReply(reply);
    // MSG_NOSIGNAL keeps a client that has gone from raising SIGPIPE; the result is not used,
    // since the client is closed either way.
    if (send(current->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {}
    closeClient(current);
    current = nullptr;
}

// Takes the requests in turn, as far as they can go now.
void advance()
{
    for (;;) {
        if (current == nullptr) {
            if (queue.empty())
                return;
            current = queue.front();
            queue.pop_front();
            logTrouble.clear();
            if (!current->request.logPath.empty() && !openLog(current->request.logPath, &logTrouble))
                closeLog();
            for (const std::string& line : current->request.lines)
                writeLog(line);
            endedSomething = false;
            if (current->request.kind != SupervisorRequest::Note)
                beginEnding();
        }
        // A stop or start goes on once what ran has ended.
        if (current->request.kind != SupervisorRequest::Note && !programs.empty())
            return;
        finish();
    }
}

// Reads until EAGAIN and decodes the whole buffer after each read. End of file, a read error or a
// bad request closes the client. Once complete it is queued and stops being read, and any bytes
// past the request are dropped with in.
void readClient(Client* c)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(c->fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            closeClient(c);
            return;
        }
        c->in.append(buffer, static_cast<size_t>(n));
        const Decoded d = decodeRequest(c->in, &c->request);
        if (d == Decoded::Bad) {
            closeClient(c);
            return;
        }
        if (d == Decoded::Complete) {
            c->queued = true;
            c->in.clear();
            queue.push_back(c);
            return;
        }
    }
}

// Accepts until accept4 fails, normally with EAGAIN on the non-blocking socket; each connection
// starts empty and unqueued.
void acceptClients()
{
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        auto c = std::make_unique<Client>();
        c->fd = fd;
        clients.push_back(std::move(c));
    }
}

// The socket is unlinked and closed so new calls start another supervisor. Every client but
// current is closed without a reply. Current keeps its reply, and all programs get SIGTERM.
void beginQuitting()
{
    quitting = true;
    logEvent("the supervisor was asked to end: ending the programs");
    if (listenFd >= 0) {
        unlink(kSocketName);
        close(listenFd);
        listenFd = -1;
    }
    // Calls not begun yet find a supervisor of their own.
    for (size_t i = 0; i < clients.size();) {
        if (clients[i].get() == current) {
            i++;
            continue;
        }
        close(clients[i]->fd);
        clients.erase(clients.begin() + static_cast<long>(i));
    }
    queue.clear();
    beginEnding();
}

// SIGCHLD reaps; the first SIGTERM or SIGINT starts quitting and later ones change nothing. Reads
// stop at EAGAIN.
void readSignals()
{
    struct signalfd_siginfo info;
    while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGCHLD)
            reapChildren();
        else if (!quitting)
            beginQuitting();
    }
}

// Nothing runs, no call waits: ends, unless a call is under way.
bool mayEnd(int* timeout)
{
    if (current != nullptr || !queue.empty() || !clients.empty())
        return false;
    for (const auto& p : programs)
        if (p->child)
            return false;
    if (quitting)
        return true;
    // Lock held elsewhere: look again after kLockRetryMs. Once taken, the lock is held until the
    // process exits, since lockFd is never closed.
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        *timeout = kLockRetryMs;
        return false;
    }
    // Under the lock no call starts another supervisor, and one that
    // connected meanwhile is waiting here.
    struct pollfd waiting = {listenFd, POLLIN, 0};
    if (poll(&waiting, 1, 0) > 0) {
        flock(lockFd, LOCK_UN);
        return false;
    }
    // The socket goes away while the lock is held, so a call taking the lock next finds no socket
    // and starts another supervisor.
    unlink(kSocketName);
    close(listenFd);
    listenFd = -1;
    return true;
}

// Leftovers without a pidfd are checked through /proc on each round; those with one are seen
// through poll.
void checkLeftovers()
{
    for (size_t i = 0; i < programs.size();) {
        Program* p = programs[i].get();
        if (!p->child && p->pidfd < 0 && !stillRunning(p->record)) {
            logEvent(named(*p) + ", left running by an earlier call, has ended");
            dropProgram(p);
            continue;
        }
        i++;
    }
}

// Lowers *timeout to the nearest grace end; e.g. SIGTERM at 1000 and now 4000 leave 7000 ms. A
// program past it gets SIGKILL once.
void killLate(long long now, int* timeout)
{
    for (const auto& p : programs) {
        if (p->termAt < 0 || p->killed)
            continue;
        const long long left = p->termAt + kGraceMs - now;
        if (left > 0) {
            if (*timeout < 0 || left < *timeout)
                *timeout = static_cast<int>(left);
            continue;
        }
        logEvent(named(*p) + " still runs " + std::to_string(kGraceMs) + " ms after SIGTERM: SIGKILL");
        signalProcess(p->record.pid, p->pidfd, SIGKILL);
        p->killed = true;
    }
}

// Records from the state file whose process still runs are tracked as non-children, with a pidfd
// where one opens; the others are simply not kept.
void loadLeftovers()
{
    for (const RecordedProgram& r : readRunning()) {
        // Opened before the check, the pidfd is sure to be that process.
        const int pidfd = openPidfd(r.pid);
        if (!stillRunning(r)) {
            if (pidfd >= 0)
                close(pidfd);
            continue;
        }
        auto p = std::make_unique<Program>();
        p->record = r;
        p->pidfd = pidfd;
        programs.push_back(std::move(p));
    }
}

}  // namespace

void runSupervisor(int listen)
{
    listenFd = listen;
    char cwd[PATH_MAX];
    stateDir = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    // Nothing of the frontend's signal handling: with SIGCHLD ignored, say,
    // the kernel would collect the programs before their ends are seen.
    struct sigaction dflt;
    memset(&dflt, 0, sizeof dflt);
    dflt.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; s++)
        sigaction(s, &dflt, nullptr);
    // Ignored after the reset: a write to a closed socket returns an error, and a hangup does not
    // end the supervisor.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    sigset_t handled;
    sigemptyset(&handled);
    for (int s : {SIGCHLD, SIGTERM, SIGINT})
        sigaddset(&handled, s);
    // SIGCHLD, SIGTERM and SIGINT are blocked and read through signalFd instead, so they arrive in
    // the poll loop.
    sigprocmask(SIG_SETMASK, &handled, nullptr);
    signalFd = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
    lockFd = open(kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Non-blocking so acceptClients stops at EAGAIN.
    fcntl(listenFd, F_SETFL, fcntl(listenFd, F_GETFL) | O_NONBLOCK);
    loadLeftovers();

    // Each round: move requests on, see whether to end, check leftovers, send late SIGKILLs, then
    // poll with the shortest timeout found, -1 meaning no limit.
    for (;;) {
        advance();
        int timeout = -1;
        if (mayEnd(&timeout))
            break;
        checkLeftovers();
        killLate(nowMs(), &timeout);

        enum What { Listen, Signals, ClientIn, Output, Leftover };
        std::vector<struct pollfd> fds;
        std::vector<std::pair<What, void*>> what;
        auto watch = [&](int fd, What w, void* which) {
            fds.push_back({fd, POLLIN, 0});
            what.push_back({w, which});
        };
        if (listenFd >= 0)
            watch(listenFd, Listen, nullptr);
        watch(signalFd, Signals, nullptr);
        for (const auto& c : clients)
            if (!c->queued)
                watch(c->fd, ClientIn, c.get());
        for (const auto& p : programs) {
            if (p->output >= 0)
                watch(p->output, Output, p.get());
            if (p->pidfd >= 0)
                watch(p->pidfd, Leftover, p.get());
            else if (!p->child && (timeout < 0 || timeout > kPollLeftoverMs))
                timeout = kPollLeftoverMs;
        }
        // A timeout or EINTR simply starts the next round, which rechecks everything.
        if (poll(fds.data(), fds.size(), timeout) <= 0)
            continue;
        // Each kind in turn: a descriptor handled may close another's.
        for (What kind : {Signals, Output, Leftover, ClientIn, Listen}) {
            for (size_t i = 0; i < fds.size(); i++) {
                if (what[i].first != kind || fds[i].revents == 0)
                    continue;
                if (kind == Signals) {
                    readSignals();
                    // Programs may have gone: their descriptors with them.
                    break;
                }
                if (kind == Listen) {
                    acceptClients();
                    continue;
                }
                // The pointer is checked against the live programs and clients, since an earlier
                // handler this round may have destroyed it.
                bool present = false;
                for (const auto& p : programs)
                    present = present || p.get() == what[i].second;
                for (const auto& c : clients)
                    present = present || c.get() == what[i].second;
                if (!present)
                    continue;
                if (kind == Output) {
                    readOutput(static_cast<Program*>(what[i].second), false);
                } else if (kind == Leftover) {
                    Program* p = static_cast<Program*>(what[i].second);
                    logEvent(named(*p) + ", left running by an earlier call, has ended");
                    dropProgram(p);
                } else {
                    readClient(static_cast<Client*>(what[i].second));
                }
            }
        }
    }
    // The final list is saved before _exit, which skips static destructors and exit handlers.
    saveState(nullptr);
    _exit(0);
}
