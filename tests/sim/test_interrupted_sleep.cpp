// A sleep that a signal ends. On a real clock the board sleeps for real, and
// a signal handled meanwhile ends that sleep: usleep fails with EINTR, as the
// real one does, so a program can stop its loop on SIGTERM. On the virtual
// clock time is the board's alone and a sleep ends as before.
//
// The signal comes from an interval timer that fires every millisecond until
// the sleep has returned. Whenever the sleep begins, a tick lands inside it:
// ticks before it only run the handler, and a minute-long sleep cannot end
// by itself first. So the outcome does not hang on timing, as it would with
// one signal (from a timer or a thread), which may come before the sleep has
// begun.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <string>
#include <vector>

#include "kernel.h"
#include "virtual_board.h"

namespace {

using Lines = std::vector<std::string>;

volatile sig_atomic_t ticks = 0;

void onTick(int) { ticks = ticks + 1; }

// SIGALRM every millisecond, handled (without SA_RESTART), for its length.
class Ticking {
public:
    Ticking()
    {
        struct sigaction action = {};
        action.sa_handler = onTick;
        sigemptyset(&action.sa_mask);
        EXPECT_EQ(sigaction(SIGALRM, &action, &previous_), 0);
        const struct itimerval every = {{0, 1000}, {0, 1000}};
        EXPECT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
    }
    ~Ticking()
    {
        const struct itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        // A tick still pending is taken here, not by the default action.
        sigset_t alarm, mask;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm, &mask);
        const struct timespec now = {};
        while (sigtimedwait(&alarm, nullptr, &now) == SIGALRM) {}
        sigaction(SIGALRM, &previous_, nullptr);
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    }
    Ticking(const Ticking&) = delete;
    Ticking& operator=(const Ticking&) = delete;

private:
    struct sigaction previous_;
};

struct Sleep {
    const char* name;
    bool realClock;
    int result;
    int error;  // errno after a failure
    const char* traced;
};

std::ostream& operator<<(std::ostream& os, const Sleep& s) { return os << s.name; }

const Sleep kSleeps[] = {
    {"RealClock", true, -1, EINTR, "usleep 60000000 -> EINTR"},
    {"VirtualClock", false, 0, 0, "usleep 60000000"},
};

class SignalDuringSleep : public ::testing::TestWithParam<Sleep> {};

TEST_P(SignalDuringSleep, EndsARealSleepOnly)
{
    const Sleep& s = GetParam();
    sim::BoardBuilder builder = sim::VirtualBoard::make();
    if (s.realClock)
        builder.realClock();
    std::unique_ptr<sim::VirtualBoard> board = builder.build();
    int hooks = 0;
    board->onSleep([&] {
        hooks++;
        errno = 0;  // what the hook does to errno is not the sleep's result
    });
    const int64_t start = board->now();
    int result, error;
    {
        Ticking ticking;
        errno = 0;
        result = kernelUsleep(60000000);
        error = errno;
    }
    EXPECT_EQ(result, s.result);
    if (result != 0) {
        EXPECT_EQ(error, s.error);
    }
    EXPECT_EQ(board->trace(), Lines{s.traced});
    EXPECT_EQ(hooks, 1);  // the view is drawn after a cut sleep too
    if (s.realClock) {
        EXPECT_GT(ticks, 0);
    } else {
        EXPECT_EQ(board->now(), start + 60000000);
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, SignalDuringSleep, ::testing::ValuesIn(kSleeps),
                         [](const ::testing::TestParamInfo<Sleep>& info) { return info.param.name; });

TEST(RealSleep, LastsItsTimeAndIsTracedOnceOver)
{
    auto board = sim::VirtualBoard::make().realClock().build();
    struct timespec before, after;
    ASSERT_EQ(kernelClockMonotonic(&before), 0);
    EXPECT_EQ(kernelUsleep(2000), 0);
    ASSERT_EQ(kernelClockMonotonic(&after), 0);
    const int64_t slept =
        (after.tv_sec - before.tv_sec) * 1000000LL + (after.tv_nsec - before.tv_nsec) / 1000;
    EXPECT_GE(slept, 2000);
    EXPECT_EQ(board->trace(), Lines{"usleep 2000"});
}

}  // namespace
