#include "regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kindName(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a file";
}

// The reason a file of this kind and size is not read, or empty.
std::string refusal(const struct stat& st, size_t limit)
{
    if (!S_ISREG(st.st_mode))
        return std::string("not a regular file (") + kindName(st.st_mode) + ")";
    if (static_cast<unsigned long long>(st.st_size) > limit)
        return "larger than " + sizeName(limit) + " (" + std::to_string(st.st_size) + " bytes)";
    return {};
}

}  // namespace

std::string sizeName(size_t bytes)
{
    if (bytes >= (size_t(1) << 20) && bytes % (size_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

FileRead readRegularFile(const std::string& path, size_t limit, std::string* text, std::string* why)
{
    text->clear();
    // Looked at before it is opened, so that no device is ever opened.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *why = strerror(errno);
        return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Unreadable;
    }
    *why = refusal(st, limit);
    if (!why->empty())
        return FileRead::Refused;
    // Non-blocking and never a controlling terminal, in case the name now
    // stands for something else; fstat then says what was opened.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = strerror(errno);
        return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
    }
    if (fstat(fd, &st) != 0) {
        *why = strerror(errno);
        close(fd);
        return FileRead::Unreadable;
    }
    *why = refusal(st, limit);
    if (!why->empty()) {
        close(fd);
        return FileRead::Refused;
    }
    // One copy in memory: the string grows to the file's size (and one byte
    // more, to see a file that grew past the limit meanwhile).
    text->resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == text->size()) {
            if (got > limit)
                break;
            text->resize(got + (limit + 1 - got < 65536 ? limit + 1 - got : 65536));
        }
        const ssize_t n = read(fd, &(*text)[got], text->size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = strerror(errno);
            close(fd);
            text->clear();
            return FileRead::Unreadable;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got > limit) {
        *why = "larger than " + sizeName(limit);
        text->clear();
        return FileRead::Refused;
    }
    text->resize(got);
    return FileRead::Read;
}
