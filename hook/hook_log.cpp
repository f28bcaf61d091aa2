#include "hook_log.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

int logFd = -1;
// Past this the log is moved aside (one old log kept), so a cabinet that
// runs for months does not fill its /run.
const off_t kMaxLog = 1 << 20;

void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

bool openHookLog(const std::string& path, std::string* why)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kMaxLog)
        rename(path.c_str(), (path + ".old").c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        *why = strerror(errno);
        return false;
    }
    if (logFd >= 0)
        close(logFd);
    logFd = fd;
    return true;
}

int hookLogDescriptor() { return logFd; }

void logLine(const std::string& line)
{
    if (logFd < 0) {
        writeAll(2, line + "\n");
        return;
    }
    char stamp[32] = "";
    const time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) != nullptr)
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    // One write, so lines of hooks running at once stay whole.
    writeAll(logFd, stamp + line + "\n");
}

void logProblem(const std::string& line)
{
    if (logFd >= 0)
        logLine(line);
    writeAll(2, line + "\n");
}
