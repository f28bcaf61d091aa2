// Helpers for tests of edge watchers and IR capture on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "capture.h"
#include "gorvane.h"
#include "virtual_board.h"

namespace watch {

// One edge callback: which callback (its Id), the pin it got and the
// virtual time it ran at.
struct Call {
    int id;
    int pin;
    int64_t time;
    bool operator==(const Call& o) const { return id == o.id && pin == o.pin && time == o.time; }
};

inline void PrintTo(const Call& c, std::ostream* os)
{
    *os << "{callback " << c.id << ", pin " << c.pin << ", at " << c.time << "}";
}

// One IR delivery: the virtual time and the whole 51-entry array.
struct Delivery {
    int64_t time;
    std::array<int, 51> intervals;
};

// What the callbacks saw, filled from the watcher threads.
class Recorder {
public:
    void add(const Call& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    void add(const Delivery& delivery)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deliveries_.push_back(delivery);
    }
    std::vector<Call> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<Delivery> deliveries() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return deliveries_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        deliveries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<Delivery> deliveries_;
};

inline Recorder recorder;

inline int64_t boardTime() { return sim::VirtualBoard::current()->now(); }

// Edge callbacks told apart by Id.
template <int Id>
void onEdge(int pin)
{
    recorder.add(Call{Id, pin, boardTime()});
}

inline void onCode(int* intervals)
{
    Delivery d;
    d.time = boardTime();
    for (size_t i = 0; i < d.intervals.size(); i++)
        d.intervals[i] = intervals[i];
    recorder.add(d);
}

// The 51-entry array a code of these intervals fills, zeros after them.
inline std::array<int, 51> entries(const std::vector<int>& values)
{
    std::array<int, 51> a{};
    for (size_t i = 0; i < values.size() && i < a.size(); i++)
        a[i] = values[i];
    return a;
}

// A train of edges on an IR line: the first 0.5 s after the watch started,
// then gaps of 400–1900 µs; and the intervals a code of it holds, each from
// the edge before (the first from the start).
struct IrTrain {
    std::vector<int64_t> edges;
    std::vector<int> intervals;
};

// Schedules a train of n edges on gpio for a watch started at start.
inline IrTrain scheduleIrTrain(sim::VirtualBoard& board, int gpio, int64_t start, int n)
{
    IrTrain train;
    std::vector<int64_t> gaps;
    train.edges = {start + 500000};
    for (int k = 1; k < n; k++) {
        gaps.push_back(400 + 150 * (k % 11));
        train.edges.push_back(train.edges.back() + gaps.back());
    }
    board.pulses(gpio, train.edges[0], gaps);
    for (int k = 0; k < n; k++)
        train.intervals.push_back(static_cast<int>(train.edges[k] - (k ? train.edges[k - 1] : start)));
    return train;
}

// The train delivered as codes of intervals [from, from + count): a full
// one (51) at its last edge, a shorter one after the quiet period, 3 ms
// after the train's last edge.
inline void expectChunks(const std::vector<Delivery>& got, const IrTrain& train,
                         const std::vector<std::pair<int, int>>& chunks)
{
    ASSERT_EQ(got.size(), chunks.size());
    for (size_t d = 0; d < got.size(); d++) {
        const auto [from, count] = chunks[d];
        SCOPED_TRACE("delivery " + std::to_string(d));
        EXPECT_EQ(got[d].time, count == 51 ? train.edges[from + count - 1] : train.edges.back() + 3000);
        EXPECT_EQ(got[d].intervals, entries(std::vector<int>(train.intervals.begin() + from,
                                                             train.intervals.begin() + from + count)));
    }
}

// A fresh, unidentified library before each test; every watcher stopped
// and gone before the board is.
class WatchTest : public test::BoardTest {
protected:
    void SetUp() override
    {
        recorder.clear();
        BoardTest::SetUp();
    }

    void TearDown() override
    {
        if (!board_)
            return;
        // Every watcher ends at its next wake-up once its slot is empty,
        // 3 seconds away at the most. Its last idle wake may print.
        for (int pin = 0; pin <= 50; pin++) {
            GvnRemoveGPIOCallback(pin);
            GvnRemoveGPIOIRCallback(pin);
        }
        test::stdoutOf([&] { board_->advance(3000000); });
        EXPECT_EQ(board_->liveThreads(), 0) << "watchers still running";
    }
};

}  // namespace watch
