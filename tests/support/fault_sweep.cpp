/*
 * Drives fault sweeps over a clean run's trace. faultsFor maps each trace line, by its prefix, to
 * the errors that call can return, and adds every short write for a write line. sweepFaults calls
 * the body once for each call and each of its faults, and stops at a fatal failure. Fault::plan
 * turns one fault into a FaultPlan for a given call number. expectFaultedTrace checks that a
 * faulted run repeats the clean trace up to that call, and that the faulted line shows the same
 * call ending in the errno name.
 */
#include "fault_sweep.h"

#include <errno.h>

#include <algorithm>

#include "board_session.h"
#include "trace_format.h"

namespace test {

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The bytes of a traced write: write NODE "DATA".
std::string writtenBytes(const std::string& line)
{
    // For write /sys/class/gpio/export "8", the text between the first quote and the final
    // character is unescaped to "8".
    const size_t open = line.find('"');
    std::string bytes;
    EXPECT_TRUE(sim::unescape(line.substr(open + 1, line.size() - open - 2), &bytes)) << line;
    return bytes;
}

// The trace line of a call that failed: the same call, ending in the error.
void expectFailedLine(const std::string& cleanLine, const std::string& faulted, int error)
{
    // A failed read shows no data, a failed poll no events; every other call
    // shows what it asked.
    const std::string clean =
        startsWith(cleanLine, "poll ") ? cleanLine.substr(0, cleanLine.find(" -> ")) : cleanLine;
    // The call is the first two words, for example "write /sys/class/gpio/export", and the faulted
    // line must begin with it.
    const std::string call = clean.substr(0, clean.find(' ', clean.find(' ') + 1));
    EXPECT_TRUE(startsWith(faulted, call)) << faulted;
    // A failed read shows no data, so only its call is compared. Every other call must repeat the
    // whole clean line before the error.
    EXPECT_TRUE(startsWith(clean, "read ") || startsWith(faulted, clean)) << faulted;
    const std::string ending = " -> " + sim::errnoName(error);
    // min keeps substr valid when the faulted line is shorter than the ending.
    EXPECT_EQ(faulted.substr(faulted.size() - std::min(faulted.size(), ending.size())), ending);
}

}  // namespace

std::unique_ptr<sim::FaultPlan> Fault::plan(size_t call) const
{
    auto plan = std::make_unique<sim::FaultPlan>();
    // An error of 0 selects a short write instead of a failure.
    if (error != 0)
        plan->failCall(static_cast<long>(call), error);
    else
        plan->shortWrite(static_cast<long>(call), shortBytes);
    return plan;
}

std::string Fault::name() const
{
    return error != 0 ? sim::errnoName(error) : "short write of " + std::to_string(shortBytes);
}

std::vector<Fault> faultsFor(const std::string& line)
{
    std::vector<int> errors;
    // The order of these tests matters. I2C reads and writes are matched before plain reads and
    // writes, export and unexport before other writes, and I2C_SLAVE before other ioctls.
    if (startsWith(line, "open "))
        errors = {ENOENT, EACCES};
    else if (startsWith(line, "close "))
        errors = {EIO};
    else if (startsWith(line, "read /dev/i2c-") || startsWith(line, "write /dev/i2c-"))
        errors = {ENXIO, EREMOTEIO, ETIMEDOUT};  // no acknowledge, or a stuck bus
    else if (startsWith(line, "read "))
        errors = {EIO};
    else if (startsWith(line, "write /sys/class/gpio/export"))
        errors = {EBUSY};  // claimed by a kernel driver
    else if (startsWith(line, "write /sys/class/gpio/unexport"))
        errors = {EINVAL};
    else if (startsWith(line, "write "))
        errors = {EIO};
    else if (contains(line, " I2C_SLAVE "))
        errors = {EBUSY, EINVAL};
    else if (startsWith(line, "ioctl "))
        errors = {EINVAL};  // mode or speed the controller cannot do
    else if (startsWith(line, "spi "))
        errors = {EIO};
    else if (startsWith(line, "lseek "))
        errors = {EINVAL};
    else if (startsWith(line, "usleep ") || startsWith(line, "poll "))
        errors = {EINTR};  // a signal handler ran
    else if (line == "thread")
        errors = {EAGAIN};  // out of threads
    else
        ADD_FAILURE() << "no faults known for " << line;

    std::vector<Fault> faults;
    for (int error : errors)
        faults.push_back(Fault{error, 0});
    // A write of 3 bytes gets short writes of 1 and 2 bytes, and a 1-byte write gets none.
    if (startsWith(line, "write ")) {
        for (size_t n = 1; n < writtenBytes(line).size(); n++)
            faults.push_back(Fault{0, n});
    }
    return faults;
}

long sweepFaults(const std::vector<std::string>& calls,
                 const std::function<void(size_t call, const Fault& fault)>& body)
{
    long runs = 0;
    // A fatal failure in the body stops the sweep, both between faults and between calls.
    for (size_t i = 0; i < calls.size() && !::testing::Test::HasFatalFailure(); i++) {
        for (const Fault& fault : faultsFor(calls[i])) {
            SCOPED_TRACE("call " + std::to_string(i) + " " + calls[i] + ": " + fault.name());
            body(i, fault);
            runs++;
            if (::testing::Test::HasFatalFailure())
                break;
        }
    }
    ::testing::Test::RecordProperty("faults", static_cast<int>(runs));
    return runs;
}

void expectFaultedTrace(const std::vector<std::string>& trace, const std::vector<std::string>& calls,
                        size_t call, const Fault& fault)
{
    // When this assertion fails, only this function returns.
    ASSERT_GT(trace.size(), call);
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + call),
              std::vector<std::string>(calls.begin(), calls.begin() + call));
    // A short write is not an error, so only the matching prefix is checked for it.
    if (fault.error != 0)
        expectFailedLine(calls[call], trace[call], fault.error);
}

}  // namespace test
