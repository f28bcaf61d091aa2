// Fault sweeps: a clean run's trace lists its kernel calls; the run is then
// repeated with each of those calls failing in turn, in every way the
// kernel fails that call (fault_plan.h), and with short writes.
#pragma once

#include <gtest/gtest.h>

#include <stddef.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fault_plan.h"

namespace test {

// One way for a call to go wrong: an error, or a write cut to some bytes.
struct Fault {
    int error;  // 0 for a short write
    size_t shortBytes;

    // A plan with this fault on call number `call` of the run.
    std::unique_ptr<sim::FaultPlan> plan(size_t call) const;
    std::string name() const;
};

// The failures the kernel really returns for the call a trace line shows,
// and for writes of more than one byte every short write.
std::vector<Fault> faultsFor(const std::string& line);

// Runs body once for each fault of each call in calls (a clean run's
// trace), each under a trace naming the call and the fault, until a fatal
// failure. Returns how many runs there were, also recorded as the test's
// "faults" property.
long sweepFaults(const std::vector<std::string>& calls,
                 const std::function<void(size_t call, const Fault& fault)>& body);

// A faulted run's trace: the same calls as the clean run up to the faulted
// one, which shows the same call ending in the error.
void expectFaultedTrace(const std::vector<std::string>& trace, const std::vector<std::string>& calls,
                        size_t call, const Fault& fault);

}  // namespace test
