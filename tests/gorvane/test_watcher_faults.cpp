// Edge and IR watchers with each kernel call of a scenario failing in turn
// (fault_sweep.h), their threads included: a watcher that cannot start is
// refused, one that fails later ends quietly, and none is left running or
// holding a descriptor.
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_sweep.h"
#include "gorvane.h"
#include "watch_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using test::Fault;

const int64_t kSecond = 1000000;

// What a watcher scenario did: Add's result, what the callbacks got, what
// it printed.
struct WatchRun {
    int added = -1;
    std::vector<watch::Call> calls;
    std::vector<watch::Delivery> deliveries;
    std::string out;
    std::string err;
};

// An edge watcher on Raspberry Pi header pin 11 (GPIO 17), edge "both":
// two edges, then removed and given its 3 s to end.
int edgeWatcher(sim::VirtualBoard& board)
{
    GvnAddGPIO(11, 1);
    GvnWriteGPIOEdge(11, 2);
    const int added = GvnAddGPIOCallback(11, watch::onEdge<1>);
    const int64_t start = board.now();
    board.schedule(17, {{start + kSecond, 1}, {start + 2 * kSecond, 0}});
    board.advanceTo(start + 3 * kSecond);
    GvnRemoveGPIOCallback(11);
    board.advance(3 * kSecond);
    return added;
}

// An IR watcher on the Orange Pi Zero's receiver (pin 50, GPIO 363): a
// code of four edges, an idle timeout, then removed; it ends at the next.
int irWatcher(sim::VirtualBoard& board)
{
    GvnAddGPIO(50, 1);
    GvnWriteGPIOEdge(50, 2);
    const int added = GvnAddGPIOIRCallback(50, watch::onCode);
    const int64_t start = board.now();
    board.pulses(363, start + 1000, {560, 1690, 560});
    board.advanceTo(start + 4 * kSecond);
    GvnRemoveGPIOIRCallback(50);
    board.advance(3 * kSecond);
    return added;
}

struct WatcherCase {
    const char* name;
    const char* board;
    int (*scenario)(sim::VirtualBoard&);
    int gpio = GVN_GPIO_SYSFS;
    int line = -1;  // the line watched, by the kernel's number
};

std::ostream& operator<<(std::ostream& os, const WatcherCase& c) { return os << c.name; }

class WatcherFaults : public watch::WatchTest, public testing::WithParamInterface<WatcherCase> {
protected:
    // The scenario on a freshly identified board, with the fault armed
    // (none when fault is null) on call number index of the scenario.
    WatchRun run(const Fault* fault, size_t index)
    {
        remove();
        plan_.reset();
        test::resetLibrary();
        GvnSetGPIOInterface(GetParam().gpio);
        install(GetParam().board);
        watch::recorder.clear();
        plan_ = fault ? fault->plan(index) : std::make_unique<sim::FaultPlan>();

        WatchRun run;
        const test::Output printed = test::capture([&] { run.added = GetParam().scenario(board()); });
        run.out = printed.out;
        run.err = printed.err;
        run.calls = watch::recorder.calls();
        run.deliveries = watch::recorder.deliveries();
        return run;
    }

    // Watcher threads consult the plan: it outlives them and the board.
    std::unique_ptr<sim::FaultPlan> plan_;
};

// Whether the entries of a are the first entries of b.
bool firstOf(const std::vector<watch::Call>& a, const std::vector<watch::Call>& b)
{
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool firstOf(const std::vector<watch::Delivery>& a, const std::vector<watch::Delivery>& b)
{
    return a.size() <= b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.time == y.time && x.intervals == y.intervals;
           });
}

// The number of lines a run printed; others is set when one of them is not
// the IR watcher's "Code timeout".
size_t timeoutLines(const std::string& out, bool* others)
{
    size_t lines = 0;
    for (size_t start = 0; start < out.size();) {
        size_t end = out.find('\n', start);
        *others = *others || end == std::string::npos || out.compare(start, end - start, "Code timeout") != 0;
        lines++;
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

TEST_P(WatcherFaults, EachCallFailingInTurn)
{
    const WatchRun clean = run(nullptr, 0);
    const Lines calls = board().trace();
    ASSERT_EQ(clean.added, 1);
    ASSERT_FALSE(clean.calls.empty() && clean.deliveries.empty());
    ASSERT_EQ(clean.err, "");
    bool odd = false;
    const size_t cleanTimeouts = timeoutLines(clean.out, &odd);
    ASSERT_FALSE(odd) << clean.out;
    // The virtual clock makes the interleaving of the threads' calls the
    // same in every run, so call numbers name the same calls.
    ASSERT_EQ(run(nullptr, 0).calls, clean.calls);
    ASSERT_EQ(board().trace(), calls);

    test::sweepFaults(calls, [&](size_t i, const Fault& fault) {
        const WatchRun r = run(&fault, i);
        ASSERT_EQ(plan_->injected(), 1);
        ASSERT_NO_FATAL_FAILURE(test::expectFaultedTrace(board().trace(), calls, i, fault));

        // A watcher that cannot start is refused; one that fails later
        // ends quietly: what it reported before is all it reports.
        EXPECT_EQ(r.added, calls[i] == "thread" ? 0 : 1);
        EXPECT_TRUE(firstOf(r.calls, clean.calls)) << r.calls.size() << " callbacks";
        EXPECT_TRUE(firstOf(r.deliveries, clean.deliveries)) << r.deliveries.size() << " codes";
        bool others = false;
        EXPECT_LE(timeoutLines(r.out, &others), cleanTimeouts);
        EXPECT_FALSE(others) << r.out;
        EXPECT_EQ(r.err, "");

        EXPECT_EQ(board().liveThreads(), 0) << "a watcher did not end";
        // On the character device the line's request stays the caller's.
        const bool held = GetParam().gpio == GVN_GPIO_CDEV && board().requested(GetParam().line);
        EXPECT_EQ(board().openDescriptors(), held ? 1 : 0);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, WatcherFaults,
    testing::Values(WatcherCase{"EdgeWatcher", "Raspberry Pi", edgeWatcher},
                    WatcherCase{"IrWatcher", "Orange Pi Zero", irWatcher},
                    WatcherCase{"EdgeWatcherOnEvents", "Raspberry Pi", edgeWatcher, GVN_GPIO_CDEV, 17},
                    WatcherCase{"IrWatcherOnEvents", "Orange Pi Zero", irWatcher, GVN_GPIO_CDEV, 363}),
    [](const testing::TestParamInfo<WatcherCase>& info) { return std::string(info.param.name); });

}  // namespace
