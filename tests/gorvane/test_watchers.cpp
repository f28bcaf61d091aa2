// Edge watchers and IR capture on the virtual clock (the board's model of
// the sysfs edge notification they rely on is tested in sim/). Every
// watcher is driven in virtual time: nothing here sleeps or depends on how
// fast threads run.
#include <gtest/gtest.h>

#include <errno.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cases.h"
#include "gorvane.h"
#include "watch_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using test::stdoutOf;
using watch::Call;
using watch::entries;
using watch::onCode;
using watch::onEdge;
using watch::recorder;

const int64_t kSecond = 1000000;

// --- Edge watchers --------------------------------------------------------

// NanoPi Duo: its button (pin 0) is GPIO 355, exported as input by GvnInit.
const int kButtonGpio = 355;
const std::string kButtonValue = "/sys/class/gpio/gpio355/value";

class EdgeWatcher : public watch::WatchTest {
protected:
    // Installs the board, selects the button's edge and lets the clock
    // stand at the start time.
    void prepare(int edge = 2)
    {
        install("NanoPi Duo");
        ASSERT_EQ(GvnWriteGPIOEdge(0, edge), 1);
        board().clearTrace();
    }
    // Adds a watcher and waits until it is blocked in its first poll.
    void watch(GvnGPIOCallback callback)
    {
        ASSERT_EQ(GvnAddGPIOCallback(0, callback), 1);
        board().settle();
    }
};

struct ButtonCase {
    int edge;
    std::vector<int64_t> callsAfter;
};

std::ostream& operator<<(std::ostream& os, const ButtonCase& c) { return os << "edge code " << c.edge; }

class ButtonWatch : public EdgeWatcher, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonWatch, EachReportedEdgeCallsBackWithThePin)
{
    prepare(GetParam().edge);
    watch(onEdge<1>);
    EXPECT_EQ(board().liveThreads(), 1);
    EXPECT_EQ(board().blockedThreads(), 1);

    // Press and release, then past the watcher's 3-second timeout, which
    // calls nothing.
    const int64_t start = board().now();
    board().schedule(kButtonGpio, {{start + 1000, 1}, {start + 201000, 0}});
    board().advanceTo(start + 4 * kSecond);

    std::vector<Call> expected;
    for (int64_t after : GetParam().callsAfter)
        expected.push_back(Call{1, 0, start + after});
    EXPECT_EQ(recorder.calls(), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Edges, ButtonWatch, ::testing::Values(
    ButtonCase{2, {1000, 201000}},  // both
    ButtonCase{1, {1000}},          // rising: the press
    ButtonCase{0, {201000}},        // falling: the release
    ButtonCase{3, {}}));            // none
// clang-format on

TEST_F(EdgeWatcher, WaitsOnADescriptorOfItsOwn)
{
    prepare();
    watch(onEdge<1>);
    const int64_t start = board().now();
    board().schedule(kButtonGpio, {{start + 1000, 1}});
    board().advanceTo(start + 1000 + 3 * kSecond);
    EXPECT_EQ(GvnReadButton(), 1);

    EXPECT_EQ(board().trace(), (Lines{
                                   "thread",
                                   "open " + kButtonValue + " r",
                                   "lseek " + kButtonValue + " 0",
                                   "read " + kButtonValue + " \"0\\n\"",
                                   "poll " + kButtonValue + " 3000 -> POLLPRI|POLLERR",
                                   "lseek " + kButtonValue + " 0",
                                   "read " + kButtonValue + " \"1\\n\"",
                                   "poll " + kButtonValue + " 3000 -> 0",
                                   "lseek " + kButtonValue + " 0",
                                   "read " + kButtonValue + " \"1\\n\"",
                                   // The library's own read opens the line's cached descriptor.
                                   "open " + kButtonValue + " r",
                                   "lseek " + kButtonValue + " 0",
                                   "read " + kButtonValue + " \"1\"",
                               }));
}

// After Remove no later edge calls back, and the watcher ends at its next
// wake-up: the edge, or at the latest its 3-second timeout.
struct RemoveCase {
    std::optional<int64_t> edgeAfter;
    int64_t endsAfter;
};

std::ostream& operator<<(std::ostream& os, const RemoveCase& c)
{
    return os << "edge after " << (c.edgeAfter ? std::to_string(*c.edgeAfter) : "none");
}

class RemoveWatch : public EdgeWatcher, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(RemoveWatch, StopsCallbacksAndTheWatcherEndsAtItsNextWakeUp)
{
    prepare();
    const int descriptors = board().openDescriptors();
    watch(onEdge<1>);
    const int64_t start = board().now();  // its poll ends by start + 3 s
    if (GetParam().edgeAfter)
        board().schedule(kButtonGpio, {{start + *GetParam().edgeAfter, 1}});

    board().advanceTo(start + kSecond);
    EXPECT_EQ(GvnRemoveGPIOCallback(0), 1);
    EXPECT_EQ(GvnRemoveGPIOCallback(0), 0);

    board().advanceTo(start + GetParam().endsAfter - 1);
    EXPECT_EQ(board().liveThreads(), 1);
    board().advanceTo(start + GetParam().endsAfter);
    EXPECT_EQ(board().liveThreads(), 0);

    EXPECT_EQ(recorder.calls(), std::vector<Call>{});
    EXPECT_EQ(board().openDescriptors(), descriptors);
    EXPECT_EQ(board().trace().back(), "close " + kButtonValue);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Wakes, RemoveWatch, ::testing::Values(
    RemoveCase{std::nullopt, 3 * kSecond},
    RemoveCase{1500000, 1500000}));
// clang-format on

// Two watchers on one pin: a second Add, or a Remove and an Add before the
// first watcher's wait has ended. Both call the newest callback.
class TwoWatchers : public EdgeWatcher, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoWatchers, EachEdgeCallsTheNewCallbackTwice)
{
    const bool removeFirst = GetParam();
    prepare();
    watch(onEdge<1>);
    if (removeFirst) {
        ASSERT_EQ(GvnRemoveGPIOCallback(0), 1);
    }
    watch(onEdge<2>);
    EXPECT_EQ(board().liveThreads(), 2);

    const int64_t start = board().now();
    board().schedule(kButtonGpio, {{start + 1000, 1}, {start + 2000, 0}});
    board().advanceTo(start + 3000);
    EXPECT_EQ(recorder.calls(),
              (std::vector<Call>{
                  {2, 0, start + 1000}, {2, 0, start + 1000}, {2, 0, start + 2000}, {2, 0, start + 2000}}));

    // One Remove stops both.
    EXPECT_EQ(GvnRemoveGPIOCallback(0), 1);
    board().advance(3 * kSecond);
    EXPECT_EQ(board().liveThreads(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, TwoWatchers, ::testing::Values(false, true));

TEST_F(EdgeWatcher, FailedThreadStartReturnsZeroAndLeavesTheSlotAsItWas)
{
    prepare();
    board().failThreadStarts(EAGAIN);
    EXPECT_EQ(GvnAddGPIOCallback(0, onEdge<1>), 0);
    EXPECT_EQ(GvnAddGPIOIRCallback(0, onCode), 0);
    EXPECT_EQ(traced("thread"), (Lines{"thread -> EAGAIN", "thread -> EAGAIN"}));
    EXPECT_EQ(GvnRemoveGPIOCallback(0), 0);  // still empty
    EXPECT_EQ(GvnRemoveGPIOIRCallback(0), 0);

    board().failThreadStarts(0);
    watch(onEdge<1>);
    board().failThreadStarts(EAGAIN);
    EXPECT_EQ(GvnAddGPIOCallback(0, onEdge<2>), 0);
    EXPECT_EQ(board().liveThreads(), 1);

    // The running watcher still calls the first callback.
    const int64_t start = board().now();
    board().schedule(kButtonGpio, {{start + 1000, 1}});
    board().advanceTo(start + 2000);
    EXPECT_EQ(recorder.calls(), (std::vector<Call>{{1, 0, start + 1000}}));
    EXPECT_EQ(GvnRemoveGPIOCallback(0), 1);
}

TEST_F(EdgeWatcher, LineWithoutValueFileEndsTheWatcherAtOnce)
{
    install("Raspberry Pi");  // pin 11, GPIO 17, not exported
    EXPECT_EQ(GvnAddGPIOCallback(11, onEdge<1>), 1);
    board().settle();
    EXPECT_EQ(board().liveThreads(), 0);
    EXPECT_EQ(board().trace(), (Lines{"thread", "open /sys/class/gpio/gpio17/value r -> ENOENT"}));
    EXPECT_EQ(GvnRemoveGPIOCallback(11), 1);  // the slot was set all the same
}

// A watched line released under its watcher (the caller also read it, so
// GvnShutdown unexports it): the watcher ends instead of calling back on
// every poll, and closes its descriptor.
TEST_F(EdgeWatcher, LineReleasedUnderTheWatcherEndsIt)
{
    install("Raspberry Pi");  // pin 11 is GPIO 17
    ASSERT_EQ(GvnAddGPIO(11, 1), 1);
    ASSERT_EQ(GvnWriteGPIOEdge(11, 2), 1);
    ASSERT_EQ(GvnReadGPIO(11), 0);
    ASSERT_EQ(GvnAddGPIOCallback(11, onEdge<1>), 1);
    board().settle();
    ASSERT_EQ(board().liveThreads(), 1);

    GvnShutdown();
    board().advance(kSecond);
    EXPECT_EQ(board().liveThreads(), 0);
    EXPECT_EQ(recorder.calls(), std::vector<Call>{});
    EXPECT_EQ(board().openDescriptors(), 0);
    EXPECT_EQ(GvnRemoveGPIOCallback(11), 1);
}

// Identified again as a board whose pin 0 has no GPIO (the Raspberry Pi),
// the library can still stop the button's watcher: it must not run on for
// good. Found by the fuzz_gpio target.
TEST_F(EdgeWatcher, WatcherAddedBeforeAReidentificationCanBeRemoved)
{
    prepare();
    watch(onEdge<1>);
    ASSERT_EQ(GvnInitBoard("Raspberry Pi"), 1);
    EXPECT_EQ(GvnRemoveGPIOCallback(0), 1);
    board().advance(3 * kSecond);
    EXPECT_EQ(board().liveThreads(), 0);
    EXPECT_EQ(GvnRemoveGPIOCallback(0), 0);  // now empty
}

// On the real clock an edge wakes the watcher at once; settle() waits on
// the board's thread counts, not on time.
TEST_F(EdgeWatcher, OnTheRealClockAnEdgeWakesTheWatcherAtOnce)
{
    install(sim::VirtualBoard::make().board("NanoPi Duo").realClock());
    ASSERT_EQ(GvnInit(), 1);
    ASSERT_EQ(GvnWriteGPIOEdge(0, 2), 1);
    watch(onEdge<1>);
    EXPECT_EQ(board().blockedThreads(), 1);

    board().setInput(kButtonGpio, 1);
    board().settle();
    EXPECT_EQ(recorder.calls().size(), 1u);

    // After Remove, the next edge ends the watcher without a call.
    EXPECT_EQ(GvnRemoveGPIOCallback(0), 1);
    board().setInput(kButtonGpio, 0);
    board().settle();
    EXPECT_EQ(board().liveThreads(), 0);
    EXPECT_EQ(recorder.calls().size(), 1u);
}

class RefusedWatch : public watch::WatchTest, public ::testing::WithParamInterface<cases::Pin> {};

TEST_P(RefusedWatch, AddAndRemoveReturnZeroAndStartNothing)
{
    installOrUnidentified(GetParam().board);
    const int pin = GetParam().pin;
    EXPECT_EQ(GvnAddGPIOCallback(pin, onEdge<1>), 0);
    EXPECT_EQ(GvnAddGPIOIRCallback(pin, onCode), 0);
    EXPECT_EQ(GvnRemoveGPIOCallback(pin), 0);
    EXPECT_EQ(GvnRemoveGPIOIRCallback(pin), 0);
    EXPECT_EQ(board().liveThreads(), 0);
    EXPECT_EQ(board().trace(), Lines{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pins, RefusedWatch, ::testing::Values(
    cases::Pin{"Raspberry Pi", -1},
    cases::Pin{"Raspberry Pi", 51},
    cases::Pin{"Raspberry Pi", 1000},
    cases::Pin{"Raspberry Pi", 1},     // a -1 entry
    cases::Pin{"Raspberry Pi", 0},     // no button
    cases::Pin{"Raspberry Pi", 45},    // beyond the pin map
    cases::Pin{"Raspberry Pi", 50},    // no IR line
    cases::Pin{"NanoPi M4", 41},       // within the pin count, past the map
    cases::Pin{"Orange Pi Zero", 49},
    cases::Pin{nullptr, 11}));
// clang-format on

// --- IR capture -------------------------------------------------------------

// Orange Pi Zero: the IR receiver (pin 50) is GPIO 363.
const int kIrGpio = 363;

class IrWatcher : public watch::WatchTest {
protected:
    // Installs the board, prepares the IR line with edge "both", adds the
    // watcher and returns the time it started at.
    int64_t startWatcher(const std::string& name = "Orange Pi Zero", int64_t startTime = kSecond)
    {
        install(name, startTime);
        EXPECT_EQ(GvnAddGPIO(50, 1), 1);
        EXPECT_EQ(GvnWriteGPIOEdge(50, 2), 1);
        board().clearTrace();
        EXPECT_EQ(GvnAddGPIOIRCallback(50, onCode), 1);
        board().settle();
        return board().now();
    }
};

struct CodeCase {
    int edges;
    std::vector<std::pair<int, int>> chunks;  // [from, from + count) of the intervals
};

std::ostream& operator<<(std::ostream& os, const CodeCase& c) { return os << c.edges << " edges"; }

class IrCode : public IrWatcher, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(IrCode, IsDeliveredInChunksOf51AndAfterTheQuietPeriod)
{
    const int64_t start = startWatcher();
    const watch::IrTrain train = watch::scheduleIrTrain(board(), kIrGpio, start, GetParam().edges);
    EXPECT_EQ(stdoutOf([&] { board().advanceTo(train.edges.back() + 3000 + 1000); }), "");
    watch::expectChunks(recorder.deliveries(), train, GetParam().chunks);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lengths, IrCode, ::testing::Values(
    CodeCase{20, {{0, 20}}},
    CodeCase{60, {{0, 51}, {51, 9}}},
    CodeCase{51, {{0, 51}, {51, 0}}}));  // then an empty one
// clang-format on

TEST_F(IrWatcher, QuietPeriodAndCodeTimeoutRhythm)
{
    const int64_t start = startWatcher();
    EXPECT_EQ(stdoutOf([&] { board().advanceTo(start + 3 * kSecond - 1); }), "");
    EXPECT_EQ(stdoutOf([&] { board().advanceTo(start + 3 * kSecond); }), "Code timeout\n");
    EXPECT_EQ(stdoutOf([&] { board().advanceTo(start + 6 * kSecond); }), "Code timeout\n");

    // A three-edge code; its first interval runs from the watcher's start,
    // idle timeouts leave that alone.
    const int64_t first = start + 6500000;
    const int64_t last = first + 560 + 1690;
    board().pulses(kIrGpio, first, {560, 1690});
    board().advanceTo(last + 2999);
    EXPECT_TRUE(recorder.deliveries().empty());
    board().advanceTo(last + 3000);
    const auto got = recorder.deliveries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].time, last + 3000);
    EXPECT_EQ(got[0].intervals, entries({6500000, 560, 1690}));

    EXPECT_EQ(stdoutOf([&] { board().advanceTo(last + 3000 + 3 * kSecond - 1); }), "");
    EXPECT_EQ(stdoutOf([&] { board().advanceTo(last + 3000 + 3 * kSecond); }), "Code timeout\n");

    const std::string poll = "poll /sys/class/gpio/gpio363/value ";
    EXPECT_EQ(traced("poll"), (Lines{
                                  poll + "3000 -> 0",
                                  poll + "3000 -> 0",
                                  poll + "3000 -> POLLPRI|POLLERR",
                                  poll + "3 -> POLLPRI|POLLERR",
                                  poll + "3 -> POLLPRI|POLLERR",
                                  poll + "3 -> 0",
                                  poll + "3000 -> 0",
                              }));
}

TEST_F(IrWatcher, IntervalsAreMeasuredAcrossTheWindowWrap)
{
    // The time base wraps every 10 s. The watcher starts at 19 s; the
    // second pulse spans 40 s, where the window wraps.
    startWatcher("Orange Pi Zero", 19 * kSecond);
    ASSERT_EQ(getTimeInMicroseconds(), 9 * kSecond);
    const int64_t first = 39999800;
    board().pulses(kIrGpio, first, {500, 700});
    const std::string out = stdoutOf([&] { board().advanceTo(first + 1200 + 3000); });

    // Idle from 19 s to 39.9998 s: a timeout every 3 s, 22 s to 37 s.
    std::string timeouts;
    for (int i = 0; i < 6; i++)
        timeouts += "Code timeout\n";
    EXPECT_EQ(out, timeouts);
    const auto got = recorder.deliveries();
    ASSERT_EQ(got.size(), 1u);
    // The first interval, 20.9998 s from the start, comes out two whole
    // windows short; the pulse across the wrap is its true 500 µs.
    EXPECT_EQ(got[0].intervals, entries({999800, 500, 700}));
}

class IrLine : public IrWatcher, public ::testing::WithParamInterface<cases::IrLine> {};

TEST_P(IrLine, Pin50WatchesTheBoardsIrGpio)
{
    const int64_t start = startWatcher(GetParam().board);
    EXPECT_EQ(traced("open"),
              Lines{"open /sys/class/gpio/gpio" + std::to_string(GetParam().gpio) + "/value r"});
    board().pulses(GetParam().gpio, start + 1000, {});
    board().advanceTo(start + 1000 + 3000);
    const auto got = recorder.deliveries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].intervals, entries({1000}));
}

INSTANTIATE_TEST_SUITE_P(Boards, IrLine, ::testing::ValuesIn(cases::kIrLines));

// After Remove an IR watcher delivers nothing more and ends at its next
// wake-up: an idle one after its timeout line, a receiving one at the next
// edge.
TEST_F(IrWatcher, RemoveWhileReceivingEndsAtTheNextEdgeWithoutDelivering)
{
    const int64_t start = startWatcher();
    board().pulses(kIrGpio, start + 1000, {500, 500, 500});
    board().advanceTo(start + 1500);
    EXPECT_EQ(GvnRemoveGPIOIRCallback(50), 1);
    board().advanceTo(start + 1999);
    EXPECT_EQ(board().liveThreads(), 1);
    board().advanceTo(start + 2000);
    EXPECT_EQ(board().liveThreads(), 0);
    board().advance(10000);
    EXPECT_TRUE(recorder.deliveries().empty());
    EXPECT_EQ(board().trace().back(), "close /sys/class/gpio/gpio363/value");
}

TEST_F(IrWatcher, RemoveWhileIdleEndsAfterTheTimeoutLine)
{
    const int64_t start = startWatcher();
    board().advanceTo(start + kSecond);
    EXPECT_EQ(GvnRemoveGPIOIRCallback(50), 1);
    EXPECT_EQ(GvnRemoveGPIOIRCallback(50), 0);
    EXPECT_EQ(stdoutOf([&] { board().advanceTo(start + 3 * kSecond - 1); }), "");
    EXPECT_EQ(board().liveThreads(), 1);
    EXPECT_EQ(stdoutOf([&] { board().advanceTo(start + 3 * kSecond); }), "Code timeout\n");
    EXPECT_EQ(board().liveThreads(), 0);
}

}  // namespace
