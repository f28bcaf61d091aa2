// The virtual board's fault plan itself: the calls it fails, how they
// fail, and what still happens when they do.
#include <errno.h>
#include <fcntl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_plan.h"
#include "kernel.h"
#include "virtual_board.h"

namespace {

using Lines = std::vector<std::string>;

TEST(FaultPlan, InterruptedPollReturnsAtOnceWithoutEvents)
{
    auto board = sim::VirtualBoard::make().build();
    sim::FaultPlan plan;
    // The index counts polls from zero, so 1 fails the second poll; the open before them is not a
    // poll and does not shift it.
    plan.fail(sim::Call::Poll, 1, EINTR);
    struct pollfd p = {kernelOpen("/run/machine.id", O_RDONLY), POLLPRI, 0};
    const int64_t start = board->now();
    // This poll is not the failed one, so it waits out its full 3000 ms timeout on the virtual
    // clock, as no edge comes.
    EXPECT_EQ(kernelPoll(&p, 1, 3000), 0);  // the first poll times out
    errno = 0;
    EXPECT_EQ(kernelPoll(&p, 1, 3000), -1);
    EXPECT_EQ(errno, EINTR);
    // 3000 ms is 3000000 on this clock, only the first poll's timeout: the interrupted poll
    // returned without moving time.
    EXPECT_EQ(board->now(), start + 3000000);
    EXPECT_EQ(board->trace(), (Lines{"open /run/machine.id r", "poll /run/machine.id 3000 -> 0",
                                     "poll /run/machine.id 3000 -> EINTR"}));
}

TEST(FaultPlan, FailedCloseStillReleasesTheDescriptor)
{
    auto board = sim::VirtualBoard::make().build();
    sim::FaultPlan plan;
    // Index 0 fails the first close.
    plan.fail(sim::Call::Close, 0, EIO);
    const int fd = kernelOpen("/run/machine.id", O_RDONLY);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(kernelClose(fd), -1);
    EXPECT_EQ(errno, EIO);
    // The descriptor is released despite the error, so the next close meets EBADF and its trace
    // can name only the number.
    EXPECT_EQ(board->openDescriptors(), 0);
    EXPECT_EQ(kernelClose(fd), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(board->trace(), (Lines{"open /run/machine.id r", "close /run/machine.id -> EIO",
                                     "close fd=" + std::to_string(fd) + " -> EBADF"}));
}

TEST(FaultPlan, OpensOfAPathFailAsOftenAsAsked)
{
    auto board = sim::VirtualBoard::make().build();
    sim::FaultPlan plan;
    // The count 2 fails the first two opens of this path; the third succeeds as descriptor 3.
    plan.failOpen("/run/machine.id", EACCES, 2);
    for (int expected : {-1, -1, 3}) {
        const int fd = kernelOpen("/run/machine.id", O_RDONLY);
        EXPECT_EQ(fd, expected);
        if (fd >= 0)
            kernelClose(fd);
    }
    // Descriptor 3 is free again after the loop's close.
    EXPECT_EQ(kernelOpen("/dev/spidev1.1", O_RDWR), 3);  // other paths open
    EXPECT_EQ(plan.injected(), 2);
    // Five calls: three opens and one close in the loop, then this open.
    EXPECT_EQ(plan.calls(), 5);
    EXPECT_EQ(board->trace()[0], "open /run/machine.id r -> EACCES");
}

TEST(FaultPlan, FailedThreadStartRunsNothing)
{
    auto board = sim::VirtualBoard::make().build();
    sim::FaultPlan plan;
    plan.fail(sim::Call::StartThread, 0, EAGAIN);
    // Static, so the captureless lambda can set it; it stays false if the thread body never runs.
    static bool ran = false;
    EXPECT_EQ(kernelStartThread(
                  [](void*) -> void* {
                      ran = true;
                      return nullptr;
                  },
                  nullptr),
              EAGAIN);
    EXPECT_FALSE(ran);
    EXPECT_EQ(board->trace(), Lines{"thread -> EAGAIN"});
}

}  // namespace
