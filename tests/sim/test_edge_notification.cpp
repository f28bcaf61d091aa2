// sysfs edge notification as the board models it for the library's
// watchers: POLLPRI | POLLERR on a value file after an edge of the kind its
// edge file selects, until that descriptor reads from offset 0; and a
// poll's wait in virtual time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>

#include <optional>
#include <ostream>
#include <string>

#include "kernel.h"
#include "sim_fixture.h"

namespace {

using sim_test::writeText;

const short kNotified = POLLPRI | POLLERR;
const int64_t kSecond = 1000000;

// GPIO 17 exported as an input, as the library exports Raspberry Pi header
// pin 11.
class EdgeNotification : public sim_test::BoardTest {
protected:
    void SetUp() override
    {
        install(sim::VirtualBoard::make().board("Raspberry Pi"));
        ASSERT_EQ(writeText("/sys/class/gpio/export", "17"), 0);
        ASSERT_EQ(writeText("/sys/class/gpio/gpio17/direction", "in\n"), 0);
    }
    static int openValue() { return kernelOpen("/sys/class/gpio/gpio17/value", O_RDONLY); }
    // poll with timeout 0: the events reported on fd now.
    static short pending(int fd, short events = POLLPRI)
    {
        struct pollfd p = {fd, events, 0};
        kernelPoll(&p, 1, 0);
        return p.revents;
    }
    static void readFromStart(int fd)
    {
        char buffer[64];
        kernelLseek(fd, 0, SEEK_SET);
        kernelRead(fd, buffer, sizeof buffer);
    }
};

TEST_F(EdgeNotification, LastsPerDescriptorUntilItIsReadFromOffsetZero)
{
    ASSERT_EQ(writeText("/sys/class/gpio/gpio17/edge", "both\n"), 0);
    const int fd = openValue();
    const int other = openValue();
    ASSERT_GE(fd, 0);
    ASSERT_GE(other, 0);

    // Freshly opened files count as notified until their first read.
    EXPECT_EQ(pending(fd), kNotified);
    readFromStart(fd);
    readFromStart(other);
    EXPECT_EQ(pending(fd), 0);
    EXPECT_EQ(pending(other), 0);

    board().setInput(17, 1);
    EXPECT_EQ(pending(fd), kNotified);
    EXPECT_EQ(pending(other), kNotified);

    // Reading on from where the last read ended does not acknowledge.
    char c;
    kernelLseek(fd, 1, SEEK_SET);
    ASSERT_EQ(kernelRead(fd, &c, 1), 1);
    EXPECT_EQ(c, '\n');
    EXPECT_EQ(pending(fd), kNotified);

    // From offset 0 it does, on that descriptor only.
    readFromStart(fd);
    EXPECT_EQ(pending(fd), 0);
    EXPECT_EQ(pending(other), kNotified);

    // Like every sysfs file it is always readable.
    EXPECT_EQ(pending(fd, POLLIN), POLLIN);

    kernelClose(fd);
    kernelClose(other);
}

struct EdgeKindCase {
    const char* written;
    bool onRise;
    bool onFall;
};

std::ostream& operator<<(std::ostream& os, const EdgeKindCase& c)
{
    return os << "edge \"" << c.written << "\"";
}

class EdgeKind : public EdgeNotification, public ::testing::WithParamInterface<EdgeKindCase> {};

TEST_P(EdgeKind, NotifiesOnTheEdgesOfTheSelectedKind)
{
    const EdgeKindCase& c = GetParam();
    const int edge = kernelOpen("/sys/class/gpio/gpio17/edge", O_WRONLY);
    ASSERT_EQ(kernelWrite(edge, c.written, strlen(c.written)), static_cast<ssize_t>(strlen(c.written)));
    kernelClose(edge);

    const int fd = openValue();
    readFromStart(fd);
    board().setInput(17, 1);
    EXPECT_EQ(pending(fd), c.onRise ? kNotified : 0);
    readFromStart(fd);
    board().setInput(17, 1);  // no change, no edge
    EXPECT_EQ(pending(fd), 0);
    board().setInput(17, 0);
    EXPECT_EQ(pending(fd), c.onFall ? kNotified : 0);
    kernelClose(fd);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Kinds, EdgeKind, ::testing::Values(
    EdgeKindCase{"none", false, false},
    EdgeKindCase{"rising", true, false},
    EdgeKindCase{"falling\n", false, true},
    EdgeKindCase{"both\n", true, true},
    EdgeKindCase{"rising\n", true, false}));
// clang-format on

// A poll on the test's own thread moves the virtual clock until the edge
// or the timeout, whichever comes first.
struct PollWaitCase {
    std::optional<int64_t> edgeAfter;
    int64_t returnsAfter;
    int result;
    const char* revents;
};

std::ostream& operator<<(std::ostream& os, const PollWaitCase& c)
{
    return os << "edge after " << (c.edgeAfter ? std::to_string(*c.edgeAfter) : "none");
}

class PollWait : public EdgeNotification, public ::testing::WithParamInterface<PollWaitCase> {};

TEST_P(PollWait, EndsAtTheEdgeOrTheTimeoutInVirtualTime)
{
    const PollWaitCase& c = GetParam();
    ASSERT_EQ(writeText("/sys/class/gpio/gpio17/edge", "rising\n"), 0);
    const int fd = openValue();
    readFromStart(fd);
    const int64_t start = board().now();
    if (c.edgeAfter)
        board().schedule(17, {{start + *c.edgeAfter, 1}});

    struct pollfd p = {fd, POLLPRI, 0};
    EXPECT_EQ(kernelPoll(&p, 1, 3000), c.result);

    EXPECT_EQ(board().now(), start + c.returnsAfter);
    EXPECT_EQ(board().trace().back(), std::string("poll /sys/class/gpio/gpio17/value 3000 -> ") + c.revents);
    kernelClose(fd);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Timings, PollWait, ::testing::Values(
    PollWaitCase{1234, 1234, 1, "POLLPRI|POLLERR"},
    PollWaitCase{std::nullopt, 3 * kSecond, 0, "0"},
    PollWaitCase{3 * kSecond, 3 * kSecond, 1, "POLLPRI|POLLERR"},  // the edge wins a tie
    PollWaitCase{5 * kSecond, 3 * kSecond, 0, "0"}));
// clang-format on

}  // namespace
