// The fixture of the virtual board's own tests: one board per test, and
// the kernel calls the tests make on it.
#pragma once

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel.h"
#include "virtual_board.h"

namespace sim_test {

using Lines = std::vector<std::string>;

constexpr const char* kDefaultSpidev = "/dev/spidev1.1";

// The board of one test, installed for its length.
class BoardTest : public ::testing::Test {
protected:
    sim::VirtualBoard& install(sim::BoardBuilder builder)
    {
        board_ = builder.build();
        EXPECT_NE(board_, nullptr);
        return *board_;
    }
    sim::VirtualBoard& board() { return *board_; }

    // Trace lines that start with prefix.
    Lines traced(const std::string& prefix) const
    {
        Lines lines;
        for (const std::string& line : board_->trace()) {
            if (line.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line);
        }
        return lines;
    }

    std::unique_ptr<sim::VirtualBoard> board_;
};

// Opens path for writing, writes text and closes it: 0, or the errno of
// the open or the write.
inline int writeText(const char* path, const char* text)
{
    int fd = kernelOpen(path, O_WRONLY);
    if (fd < 0)
        return errno;
    int result = kernelWrite(fd, text, strlen(text)) < 0 ? errno : 0;
    kernelClose(fd);
    return result;
}

// What a file holds, read in one go after opening it for reading; errno is
// left as the failed open set it.
inline std::optional<std::string> readText(const char* path)
{
    int fd = kernelOpen(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    char buffer[256];
    const ssize_t n = kernelRead(fd, buffer, sizeof buffer);
    kernelClose(fd);
    return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, static_cast<size_t>(n)));
}

// What kernelListDirectory gives for a directory with a buffer of size
// bytes: its names, or the errno of its failure.
struct Listing {
    int error = 0;
    Lines names;
    size_t used = 0;  // bytes of the buffer
};
inline Listing listing(const char* path, size_t size = 4096)
{
    std::vector<char> buffer(size);
    Listing l;
    const ssize_t used = kernelListDirectory(path, buffer.data(), size);
    if (used < 0) {
        l.error = errno;
        return l;
    }
    l.used = static_cast<size_t>(used);
    for (size_t at = 0; at < l.used;) {
        const size_t length = strnlen(buffer.data() + at, l.used - at);
        EXPECT_LT(at + length, l.used) << "a name without its NUL";
        l.names.emplace_back(buffer.data() + at, length);
        at += length + 1;
    }
    return l;
}

}  // namespace sim_test
