/*
 * Hands one encoded request to a supervisor process over a Unix stream socket and waits for its
 * decoded reply. callSupervisor encodes once, then on each attempt gets a connection from
 * connectSupervisor and runs exchange on it. connectSupervisor starts a detached supervisor, under
 * an exclusive flock, where the socket is missing or refused. exchange sends the bytes,
 * half-closes, and reads until decodeReply calls the answer complete or bad, or 60 s pass. A
 * connection dropped before the answer is retried on a new one, up to kAttempts times; any other
 * failure ends the call with its reason in *why.
 */
#include "client.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "supervisor.h"

namespace {

// A supervisor takes the calls in turn and ends programs within seconds:
// this is for one that has stopped answering.
const int kAnswerMs = 60000;
// A supervisor that ends just as a call connects drops the connection
// unanswered; the call then starts the next one.
const int kAttempts = 5;

struct sockaddr_un socketAddress()
{
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than sun_path holds, so the zero left by memset always ends the
    // name.
    strncpy(address.sun_path, kSocketName, sizeof address.sun_path - 1);
    return address;
}

// Connected to the socket, or -1 with errno.
int connectSocket()
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const struct sockaddr_un address = socketAddress();
    while (connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// ENOENT means there is no socket file, ECONNREFUSED means a socket file with no listener; only
// these two lead to starting a supervisor, and any other error is reported instead.
bool noSupervisor() { return errno == ENOENT || errno == ECONNREFUSED; }

// A new supervisor on a new socket, detached: a session of its own, its
// parent gone, standard descriptors /dev/null, nothing else of ours open.
bool startSupervisor(std::string* why)
{
    // Removes any old socket file so bind can make a new one. bind and listen run before the fork,
    // so connections made as soon as this returns wait in the backlog until the supervisor accepts
    // them.
    unlink(kSocketName);
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const struct sockaddr_un address = socketAddress();
    if (listening < 0 ||
        bind(listening, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, SOMAXCONN) != 0) {
        *why = std::string("cannot make its socket: ") + strerror(errno);
        if (listening >= 0)
            close(listening);
        return false;
    }
    const pid_t first = fork();
    if (first < 0) {
        *why = std::string("cannot start it: ") + strerror(errno);
        close(listening);
        return false;
    }
    // The double fork: the first child starts a new session and exits at once, and the grandchild
    // runs the supervisor with no parent left waiting for it. The first child exits 1 if the
    // second fork fails, which the waitpid below turns into an error.
    if (first == 0) {
        setsid();
        const pid_t second = fork();
        if (second != 0)
            _exit(second < 0 ? 1 : 0);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd = 0; fd < 3; fd++)
            if (null >= 0)
                dup2(null, fd);
        for (int fd = 3; fd < 1024; fd++)
            if (fd != listening)
                close(fd);
        close_range(1024, ~0U, 0);
        runSupervisor(listening);
    }
    close(listening);
    int status = 0;
    // Reaps the first child so it leaves no zombie; EINTR restarts the wait.
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = "cannot start it: fork failed";
        return false;
    }
    return true;
}

// Connected to the supervisor, started under the lock where none answers.
int connectSupervisor(std::string* why)
{
    int fd = connectSocket();
    if (fd >= 0 || !noSupervisor()) {
        if (fd < 0)
            *why = std::string("cannot connect to its socket: ") + strerror(errno);
        return fd;
    }
    const int lock = open(kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        *why = std::string("cannot open its lock: ") + strerror(errno);
        return -1;
    }
    // Holding the lock serialises starts: of several calls that found no supervisor, the first to
    // get the lock starts one and the rest connect to it on the retry below. Closing the
    // descriptor at the end releases the lock.
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {}
    // Another call may have started one meanwhile.
    fd = connectSocket();
    if (fd < 0 && noSupervisor() && startSupervisor(why))
        fd = connectSocket();
    // callSupervisor clears why before each attempt, so an empty one here means no earlier step
    // gave a reason.
    if (fd < 0 && why->empty())
        *why = std::string("cannot connect to its socket: ") + strerror(errno);
    close(lock);
    return fd;
}

long long nowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Monotonic, so a wall clock set back or forward neither shortens nor lengthens the answer
    // deadline.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

enum class Sent { Answered, Dropped, Failed };

Sent exchange(int fd, const std::string& bytes, SupervisorReply* reply, std::string* why)
{
    for (size_t done = 0; done < bytes.size();) {
        // MSG_NOSIGNAL makes a supervisor that has closed its end an error return instead of
        // SIGPIPE; that counts as Dropped, and callSupervisor retries.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Sent::Dropped;
        done += static_cast<size_t>(n);
    }
    // Half-closing tells the supervisor the request is complete, while the reply can still be
    // read.
    shutdown(fd, SHUT_WR);
    std::string answer;
    const long long deadline = nowMs() + kAnswerMs;
    for (;;) {
        const long long left = deadline - nowMs();
        struct pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0) {
            *why = "no answer from it in " + std::to_string(kAnswerMs / 1000) + " s";
            return Sent::Failed;
        }
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Sent::Dropped;
        answer.append(buffer, static_cast<size_t>(n));
        // The whole answer so far is decoded after every read; a result other than Complete or Bad
        // reads on.
        const Decoded d = decodeReply(answer, reply);
        if (d == Decoded::Complete)
            return Sent::Answered;
        if (d == Decoded::Bad) {
            *why = "its answer makes no sense";
            return Sent::Failed;
        }
    }
}

}  // namespace

bool callSupervisor(const SupervisorRequest& request, SupervisorReply* reply, std::string* why)
{
    const std::string bytes = encodeRequest(request);
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        why->clear();
        const int fd = connectSupervisor(why);
        if (fd < 0)
            return false;
        const Sent sent = exchange(fd, bytes, reply, why);
        close(fd);
        // Only Dropped loops: it makes a fresh connection, which may start a new supervisor, and
        // resends the same request bytes.
        if (sent == Sent::Answered)
            return true;
        if (sent == Sent::Failed)
            return false;
    }
    *why = "it went away " + std::to_string(kAttempts) + " times before answering";
    return false;
}
