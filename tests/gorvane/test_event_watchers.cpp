// Edge watchers and IR capture on the character device: the watcher waits
// in poll on the line's request and reads its events; IR intervals come
// from the events' kernel timestamps, so a watcher woken late still times
// every pulse, where the sysfs way measures its own wake-ups.
#include <gtest/gtest.h>

#include "watch_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using test::stdoutOf;
using watch::Call;
using watch::onCode;
using watch::onEdge;
using watch::recorder;

const int64_t kSecond = 1000000;

class EventWatcher : public watch::WatchTest {
protected:
    void SetUp() override
    {
        WatchTest::SetUp();
        GvnSetGPIOInterface(GVN_GPIO_CDEV);
    }
};

struct EdgeCase {
    const char* name;
    int edge;                   // GvnWriteGPIOEdge's code
    std::vector<int> reported;  // which of the changes call back
};

class EventEdges : public EventWatcher, public ::testing::WithParamInterface<EdgeCase> {};

// Raspberry Pi: header pin 11 is GPIO 17.
TEST_P(EventEdges, EachEventCallsBackAtItsEdge)
{
    install("Raspberry Pi");
    ASSERT_EQ(GvnAddGPIO(11, 1), 1);
    ASSERT_EQ(GvnWriteGPIOEdge(11, GetParam().edge), 1);
    ASSERT_EQ(GvnAddGPIOCallback(11, onEdge<1>), 1);
    board().settle();
    const int64_t t = board().now();
    const std::vector<int64_t> times = {t + 1000, t + 2000, t + 2500, t + 9000};
    board().schedule(17, {{times[0], 1}, {times[1], 0}, {times[2], 1}, {times[3], 0}});
    board().advanceTo(t + 10000);

    std::vector<Call> expected;
    for (int change : GetParam().reported)
        expected.push_back(Call{1, 11, times[change]});
    EXPECT_EQ(recorder.calls(), expected);
    EXPECT_EQ(traced("poll line:gpiochip0:17 3000 -> POLLIN").empty(), GetParam().reported.empty());
    EXPECT_TRUE(traced("open /sys/class/gpio").empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Edges, EventEdges, ::testing::Values(
    EdgeCase{"Falling", 0, {1, 3}},
    EdgeCase{"Rising", 1, {0, 2}},
    EdgeCase{"Both", 2, {0, 1, 2, 3}},
    EdgeCase{"None", 3, {}}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });
// clang-format on

// Orange Pi Zero: the IR receiver (pin 50) is GPIO 363, line 11 of R_PIO.
const int kIrGpio = 363;

// Prepares the IR line with edge "both" and starts the capture: the time it
// started at.
int64_t startCapture(sim::VirtualBoard& board)
{
    EXPECT_EQ(GvnAddGPIO(50, 1), 1);
    EXPECT_EQ(GvnWriteGPIOEdge(50, 2), 1);
    EXPECT_EQ(GvnAddGPIOIRCallback(50, onCode), 1);
    board.settle();
    return board.now();
}

std::array<int, 51> entries(std::vector<int> values)
{
    std::array<int, 51> a{};
    for (size_t i = 0; i < values.size() && i < a.size(); i++)
        a[i] = values[i];
    return a;
}

struct CodeCase {
    int edges;
    std::vector<std::pair<int, int>> chunks;  // [from, from + count) of the intervals
};

class EventCodes : public EventWatcher, public ::testing::WithParamInterface<CodeCase> {};

// The same deliveries as on sysfs: 51 intervals at once, the rest 3 ms
// after the last edge.
TEST_P(EventCodes, AreDeliveredInChunksOf51AndAfterTheQuietPeriod)
{
    install("Orange Pi Zero");
    const int64_t start = startCapture(board());
    const int n = GetParam().edges;
    std::vector<int64_t> gaps;
    std::vector<int64_t> edges = {start + 500000};
    for (int k = 1; k < n; k++) {
        gaps.push_back(400 + 150 * (k % 11));
        edges.push_back(edges.back() + gaps.back());
    }
    board().pulses(kIrGpio, edges[0], gaps);
    std::vector<int> intervals;
    for (int k = 0; k < n; k++)
        intervals.push_back(static_cast<int>(edges[k] - (k ? edges[k - 1] : start)));
    EXPECT_EQ(stdoutOf([&] { board().advanceTo(edges.back() + 4000); }), "");

    const auto got = recorder.deliveries();
    ASSERT_EQ(got.size(), GetParam().chunks.size());
    for (size_t d = 0; d < got.size(); d++) {
        const auto [from, count] = GetParam().chunks[d];
        const bool full = count == 51;
        EXPECT_EQ(got[d].time, full ? edges[from + count - 1] : edges.back() + 3000) << d;
        EXPECT_EQ(got[d].intervals,
                  entries(std::vector<int>(intervals.begin() + from, intervals.begin() + from + count)))
            << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, EventCodes,
                         ::testing::Values(CodeCase{20, {{0, 20}}}, CodeCase{60, {{0, 51}, {51, 9}}},
                                           CodeCase{51, {{0, 51}, {51, 0}}}));

TEST_F(EventWatcher, CodeTimeoutAfterEachThreeQuietSeconds)
{
    install("Orange Pi Zero");
    const int64_t start = startCapture(board());
    EXPECT_EQ(stdoutOf([&] { board().advanceTo(start + 3 * kSecond - 1); }), "");
    EXPECT_EQ(stdoutOf([&] { board().advanceTo(start + 3 * kSecond); }), "Code timeout\n");
    EXPECT_EQ(stdoutOf([&] { board().advanceTo(start + 6 * kSecond); }), "Code timeout\n");
}

struct LateCase {
    const char* name;
    int way;
    bool exact;  // the intervals are the pulses' own
};

class LateWatcher : public watch::WatchTest, public ::testing::WithParamInterface<LateCase> {};

// The watcher thread wakes 700 µs after each edge it is woken for, longer
// than the shortest pulse: sysfs times its wake-ups and misses edges, the
// events keep the kernel's times.
TEST_P(LateWatcher, TimesThePulsesOnlyOnEvents)
{
    GvnSetGPIOInterface(GetParam().way);
    install(sim::VirtualBoard::make().board("Orange Pi Zero").lateWakeups(700));
    ASSERT_EQ(GvnInit(), 1);
    const int64_t start = startCapture(board());
    // Within one code: no gap of 3 ms or more.
    const std::vector<int64_t> gaps = {2250, 560, 560, 560, 1690, 560, 1690, 560};
    board().pulses(kIrGpio, start + 100000, gaps);
    stdoutOf([&] { board().advanceTo(start + 200000); });

    std::vector<int> expected = {100000};
    expected.insert(expected.end(), gaps.begin(), gaps.end());
    const auto got = recorder.deliveries();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.size() == 1 && got[0].intervals == entries(expected), GetParam().exact);
}

INSTANTIATE_TEST_SUITE_P(Ways, LateWatcher,
                         ::testing::Values(LateCase{"Sysfs", GVN_GPIO_SYSFS, false},
                                           LateCase{"Cdev", GVN_GPIO_CDEV, true}),
                         [](const ::testing::TestParamInfo<LateCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
