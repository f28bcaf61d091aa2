/*
 * Keeps one log file open in module state (descriptor, path, and bytes written). openLog opens it
 * or keeps the one already open, writeLog escapes, stamps, cuts and appends each line, moving the
 * file to ".old" first when a line would take it past kMaxLog, and closeLog resets the state. The
 * size is counted per write rather than read from the file each time.
 */
#include "hook_log.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "log_text.h"

namespace {

// logSize starts at the file's size when opened and grows with each line written.
int logFd = -1;
std::string logPath;
off_t logSize = 0;

// Partial writes are resumed and EINTR retried; any other error or a zero-length write drops the
// rest silently.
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

// The new descriptor replaces the open log only after every check passes, so a failed open leaves
// the previous log in use.
bool openAt(const std::string& path, std::string* why)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *why = strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        close(fd);
        return false;
    }
    closeLog();
    logFd = fd;
    logPath = path;
    logSize = st.st_size;
    return true;
}

}  // namespace

std::string logStamp()
{
    // 32 bytes holds the 20-character stamp; if localtime_r fails, lines begin with no stamp.
    char stamp[32] = "";
    const time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) != nullptr)
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    return stamp;
}

bool openLog(const std::string& path, std::string* why)
{
    // The open file is kept only while the path still names the same device and inode; otherwise
    // it is reopened.
    if (logFd >= 0 && path == logPath) {
        struct stat open, named;
        if (fstat(logFd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
            open.st_ino == named.st_ino)
            return true;
    }
    return openAt(path, why);
}

bool logIsOpen() { return logFd >= 0; }

void writeLog(const std::string& line)
{
    if (logFd < 0)
        return;
    std::string safe = logSafe(line);
    // A 20000-byte line keeps 16384 bytes and ends "... (3616 bytes more)".
    if (safe.size() > kMaxLogEntry) {
        const size_t more = safe.size() - kMaxLogEntry;
        safe.resize(kMaxLogEntry);
        safe += "... (" + std::to_string(more) + " bytes more)";
    }
    const std::string text = logStamp() + safe + "\n";
    // An empty file takes any line, so a line longer than kMaxLog is written instead of starting
    // one rotation after another.
    if (logSize > 0 && logSize + static_cast<off_t>(text.size()) > kMaxLog) {
        std::string why;
        const std::string path = logPath;
        // A log that cannot be moved aside begins again.
        if (rename(path.c_str(), (path + ".old").c_str()) != 0 || !openAt(path, &why)) {
            if (ftruncate(logFd, 0) == 0)
                logSize = 0;
        }
    }
    // One write, so the line stays whole.
    writeAll(logFd, text);
    logSize += static_cast<off_t>(text.size());
}

void closeLog()
{
    if (logFd >= 0)
        close(logFd);
    logFd = -1;
    logPath.clear();
    logSize = 0;
}
