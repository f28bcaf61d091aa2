// The fixture of the virtual board's own tests: one board per test, and
// the kernel calls the tests make on it.
#pragma once

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <memory>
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

}  // namespace sim_test
