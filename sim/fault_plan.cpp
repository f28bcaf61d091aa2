/*
 * Keeps the process's single installed fault plan and matches each call the kernel model reports
 * against the plan's rules. decide counts every call, both in the run and per kind, before it
 * looks at any rule, so the numbers follow the trace whether or not a call is injected. Rules are
 * tried in the order they were added and the first match decides the call. All state sits behind
 * one mutex, since watcher threads call decide too.
 */
#include "fault_plan.h"

#include <stdlib.h>

#include <atomic>

namespace sim {

static std::atomic<FaultPlan*> installedPlan{nullptr};

FaultPlan::FaultPlan()
{
    FaultPlan* expected = nullptr;
    // A second plan constructed while one is installed aborts the process.
    if (!installedPlan.compare_exchange_strong(expected, this))
        abort();  // two plans at once would count each other's calls
}

// Destruction uninstalls whichever plan is installed, with no check that it is this one.
FaultPlan::~FaultPlan() { installedPlan.store(nullptr); }

FaultPlan* FaultPlan::current() { return installedPlan.load(); }

FaultPlan& FaultPlan::failCall(long index, int error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Call::Open only fills the field here: rules with anyKind set match on the run index alone.
    rules_.push_back(Rule{true, Call::Open, index, "", 1, error, -1});
    return *this;
}

FaultPlan& FaultPlan::fail(Call kind, long index, int error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back(Rule{false, kind, index, "", 1, error, -1});
    return *this;
}

FaultPlan& FaultPlan::failOpen(const std::string& path, int error, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back(Rule{false, Call::Open, -1, path, times, error, -1});
    return *this;
}

FaultPlan& FaultPlan::shortWrite(long index, size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back(Rule{true, Call::Write, index, "", 1, 0, static_cast<long>(bytes)});
    return *this;
}

long FaultPlan::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

long FaultPlan::injected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return injected_;
}

Injection FaultPlan::decide(Call kind, const char* path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Both counters move on every decided call, matched or not. So index n means the (n+1)th call
    // seen, counted from 0.
    const long call = calls_++;
    const long ofKind = perKind_[static_cast<int>(kind)]++;

    Injection decision;
    // Only the first matching rule is used, and later rules keep their remaining counts.
    for (Rule& rule : rules_) {
        // A rule whose count has reached 0 is spent.
        if (rule.times == 0)
            continue;
        if (rule.anyKind) {
            if (rule.index != call)
                continue;
            // A short write rule applies to a write only.
            if (rule.shortWrite >= 0 && kind != Call::Write)
                continue;
        } else {
            if (rule.kind != kind)
                continue;
            // An index of -1, as failOpen sets, matches every call of the kind.
            if (rule.index >= 0 && rule.index != ofKind)
                continue;
            // A path rule never matches a call decided without a path.
            if (!rule.path.empty() && (path == nullptr || rule.path != path))
                continue;
        }
        // A count of -1 is never decremented, so such a rule stays unlimited.
        if (rule.times > 0)
            rule.times--;
        injected_++;
        // A short-write decision leaves fail false: the write goes ahead with fewer bytes.
        if (rule.shortWrite >= 0) {
            decision.shortWrite = rule.shortWrite;
        } else {
            decision.fail = true;
            decision.error = rule.error;
        }
        return decision;
    }
    return decision;
}

}  // namespace sim
