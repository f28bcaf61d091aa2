// Fault injection for the virtual board: a plan of kernel calls that fail.
//
// kernel_sim.cpp asks the installed plan about every call before it reaches
// the board. A call the plan picks fails the way the kernel fails it: -1 and
// errno (the error number itself for thread starts), traced by the board as
// the call with " -> ERRNAME"; nothing reaches the board's devices, except
// that a failed close still releases its descriptor, as Linux's close does
// whatever it reports. A short write hands the board the first bytes only
// and returns their count.
//
// Calls are counted as the trace shows them: call n of a run is trace line
// n (counting from 0, thread starts included as "thread" lines), so a test
// records a clean run's trace and then fails each of its calls in turn. The
// clock and directory listings are neither counted nor failed.
//
//     sim::FaultPlan plan;
//     plan.failCall(17, EIO);                    // the 18th call of the run
//     plan.fail(sim::Call::Poll, 0, EINTR);      // the first poll
//     plan.failOpen("/sys/class/gpio/gpio18/value", ENOENT);
//
// One plan is installed at a time, from construction to destruction.
// Thread-safe: watcher threads consult it too.
#pragma once

#include <stddef.h>

#include <mutex>
#include <string>
#include <vector>

namespace sim {

enum class Call { Open, Close, Read, Write, Lseek, Ioctl, Poll, System, Usleep, StartThread };
constexpr int kCallKinds = 10;

// What the plan decided for one call.
struct Injection {
    bool fail = false;
    int error = 0;
    // For writes: hand the board this many bytes only (-1: all of them).
    long shortWrite = -1;
};

class FaultPlan {
public:
    FaultPlan();
    ~FaultPlan();
    FaultPlan(const FaultPlan&) = delete;
    FaultPlan& operator=(const FaultPlan&) = delete;

    // Call number index of the run (any kind) fails with error.
    FaultPlan& failCall(long index, int error);
    // Call number index of that kind fails with error.
    FaultPlan& fail(Call kind, long index, int error);
    // Every open of exactly this path fails with error (times: how many of
    // them, -1 for all).
    FaultPlan& failOpen(const std::string& path, int error, int times = -1);
    // Call number index of the run, a write, writes only bytes of its data.
    FaultPlan& shortWrite(long index, size_t bytes);

    // Traced calls seen so far, and how many the plan made fail or cut.
    long calls() const;
    long injected() const;

    // The installed plan, or null.
    static FaultPlan* current();

    // Counts the call and decides it; path is the opened path (opens only).
    Injection decide(Call kind, const char* path = nullptr);

private:
    struct Rule {
        bool anyKind;
        Call kind;
        long index;        // of the run (anyKind) or of the kind; -1: any
        std::string path;  // opens of this path only, when not empty
        int times;         // matches left, -1 for unlimited
        int error;
        long shortWrite;
    };

    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    long calls_ = 0;
    long perKind_[kCallKinds] = {};
    long injected_ = 0;
};

}  // namespace sim
