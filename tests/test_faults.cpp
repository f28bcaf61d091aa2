// Fault injection: whole runs with each kernel call of the run failing in
// turn, with the errors the kernel returns for that call, and short writes.
// Each faulted run must end (no retry storm), print only its documented
// lines, leave no descriptor open, and leave the chain shut down whenever
// the shutdown message itself got through.
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "fault_plan.h"
#include "gorvane.h"
#include "kernel.h"
#include "trace_format.h"
#include "watch_fixture.h"

using test::BoardTest;
using test::CommandRun;
using test::runCommand;

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// One way for a call to go wrong: an error, or a write cut to some bytes.
struct Fault {
    int error;         // 0 for a short write
    size_t shortBytes;

    void arm(sim::FaultPlan& plan, size_t call) const
    {
        if (error != 0)
            plan.failCall(static_cast<long>(call), error);
        else
            plan.shortWrite(static_cast<long>(call), shortBytes);
    }
    std::string name() const
    {
        return error != 0 ? sim::errnoName(error) : "short write of " + std::to_string(shortBytes);
    }
};

// The bytes of a traced write: write NODE "DATA".
std::string writtenBytes(const std::string& line)
{
    const size_t open = line.find('"');
    std::string bytes;
    EXPECT_TRUE(sim::unescape(line.substr(open + 1, line.size() - open - 2), &bytes)) << line;
    return bytes;
}

// The failures the kernel really returns for the call a trace line shows,
// and for writes of more than one byte every short write.
std::vector<Fault> faultsFor(const std::string& line)
{
    std::vector<int> errors;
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
    if (startsWith(line, "write ")) {
        for (size_t n = 1; n < writtenBytes(line).size(); n++)
            faults.push_back(Fault{0, n});
    }
    return faults;
}

// --- The scroll command ---------------------------------------------------

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// What the scroll "HI 1" prints when the call traced as failing fails:
// set-up failures end the run with their lines, a refused SPI mode or
// speed is reported and the run goes on, everything else is silent.
Outcome expectedScroll(const std::string& failing)
{
    const std::string sending = "Loops: 1\nSending HI...\n";
    const std::string problem = "Problem initializing max7219\n";
    if (startsWith(failing, "open /run/machine.id") || startsWith(failing, "read /run/machine.id"))
        return {1, sending + problem, "Unrecognized board type, aborting...\nError initializing Gorvane library\n"};
    if (startsWith(failing, "open /dev/spidev1.1"))
        return {1, sending + problem,
                "Error setting SPI mode\nError setting SPI speed\nFailed to open the SPI bus\n"
                "Failed to open the SPI bus\n"};
    if (contains(failing, " SPI_IOC_WR_MODE "))
        return {0, sending, "Error setting SPI mode\n"};
    if (contains(failing, " SPI_IOC_WR_MAX_SPEED_HZ "))
        return {0, sending, "Error setting SPI speed\n"};
    return {0, sending, ""};
}

// The trace line of a call that failed: the same call, ending in the error.
void expectFailedLine(const std::string& cleanLine, const std::string& faulted, int error)
{
    // A failed read shows no data, a failed poll no events; every other call
    // shows what it asked.
    const std::string clean = startsWith(cleanLine, "poll ") ? cleanLine.substr(0, cleanLine.find(" -> ")) : cleanLine;
    const std::string call = clean.substr(0, clean.find(' ', clean.find(' ') + 1));
    EXPECT_TRUE(startsWith(faulted, call)) << faulted;
    EXPECT_TRUE(startsWith(clean, "read ") || startsWith(faulted, clean)) << faulted;
    const std::string ending = " -> " + sim::errnoName(error);
    EXPECT_EQ(faulted.substr(faulted.size() - std::min(faulted.size(), ending.size())), ending);
}

class ScrollFaults : public BoardTest, public testing::WithParamInterface<const char*> {
protected:
    sim::BoardBuilder builder() const { return sim::VirtualBoard::make().board(GetParam()); }
};

TEST_P(ScrollFaults, EachCallFailingInTurn)
{
    const std::vector<std::string> args = {"HI", "1"};
    install(builder());
    const CommandRun clean = runCommand(args);
    ASSERT_EQ(clean.status, 0);
    ASSERT_EQ(clean.err, "");
    const Lines calls = board().trace();
    const int cs = board().loadGPIO();
    ASSERT_GE(cs, 0);

    // The shutdown message: chip select low, the transfer, chip select high.
    // A fault there leaves the chain as it was; any other fault may not.
    size_t shutdown = 0;
    for (size_t i = 0; i < calls.size(); i++) {
        if (startsWith(calls[i], "spi "))
            shutdown = i;
    }
    ASSERT_TRUE(contains(calls[shutdown], "tx=0C00"));

    long injected = 0;
    for (size_t i = 0; i < calls.size(); i++) {
        for (const Fault& fault : faultsFor(calls[i])) {
            SCOPED_TRACE("call " + std::to_string(i) + " " + calls[i] + ": " + fault.name());
            reinstall(builder());
            sim::FaultPlan plan;
            fault.arm(plan, i);
            const CommandRun run = runCommand(args);
            injected += plan.injected();
            ASSERT_EQ(plan.injected(), 1);

            const Outcome expected = fault.error != 0 ? expectedScroll(calls[i]) : expectedScroll("");
            EXPECT_EQ(run.status, expected.status);
            EXPECT_EQ(run.out, expected.out);
            EXPECT_EQ(run.err, expected.err);

            const Lines trace = board().trace();
            ASSERT_GT(trace.size(), i);
            EXPECT_EQ(Lines(trace.begin(), trace.begin() + i), Lines(calls.begin(), calls.begin() + i));
            if (fault.error != 0)
                expectFailedLine(calls[i], trace[i], fault.error);
            // A failure costs at most a retried open per line write.
            EXPECT_LE(trace.size(), 2 * calls.size());

            EXPECT_EQ(board().openDescriptors(), 0);
            // Released at the end, unless the unexport itself went wrong.
            const bool unexportHit = startsWith(calls[i], "open /sys/class/gpio/unexport") ||
                                     startsWith(calls[i], "write /sys/class/gpio/unexport");
            EXPECT_EQ(board().exported(cs), unexportHit);
            if (i + 1 < shutdown || i > shutdown + 1) {
                for (int chip = 0; chip < board().chain()->chips(); chip++)
                    EXPECT_TRUE(board().chain()->chip(chip).shutdown) << "chip " << chip;
            }
        }
    }
    RecordProperty("faults", static_cast<int>(injected));
    EXPECT_GT(injected, static_cast<long>(calls.size()));
}

// The Raspberry Pi has no button; the Banana Pi exports its button at
// identification and its chip select has a two-digit GPIO.
INSTANTIATE_TEST_SUITE_P(Boards, ScrollFaults, testing::Values("Raspberry Pi", "Banana Pi M2 Zero"));

// --- I2C ------------------------------------------------------------------

const int kSensor = 0x48;
const Bytes kData = {0xAA, 0x00, 0x7F};

Bytes initialRegisters()
{
    Bytes registers(256);
    for (int r = 0; r < 256; r++)
        registers[r] = static_cast<uint8_t>(0xFF - r);
    return registers;
}

struct I2cRun {
    int fd = -2;
    int openError = 0;
    int wrote = -2;
    int read = -2;
    Bytes buf = Bytes(3, 0x5A);
    std::string err;
};

// Open, write three bytes at register 0x10, read them back, close.
I2cRun runI2c()
{
    I2cRun run;
    testing::internal::CaptureStderr();
    errno = 0;
    run.fd = GvnOpenI2C(1, kSensor);
    run.openError = errno;
    if (run.fd >= 0) {
        run.wrote = GvnWriteI2C(run.fd, 0x10, kData.data(), static_cast<int>(kData.size()));
        run.read = GvnReadI2C(run.fd, 0x10, run.buf.data(), static_cast<int>(run.buf.size()));
        GvnCloseI2C(run.fd);
    }
    run.err = testing::internal::GetCapturedStderr();
    return run;
}

std::unique_ptr<sim::VirtualBoard> i2cBoard()
{
    return sim::VirtualBoard::make().i2cDevice(1, kSensor, initialRegisters()).build();
}

TEST(I2cFaults, EachCallFailingInTurn)
{
    Lines calls;
    {
        auto board = i2cBoard();
        const I2cRun clean = runI2c();
        ASSERT_EQ(clean.wrote, 4);
        ASSERT_EQ(clean.read, 3);
        calls = board->trace();
    }
    ASSERT_EQ(calls.size(), 6u);  // open, select, write, register, read, close

    long injected = 0;
    for (size_t i = 0; i < calls.size(); i++) {
        for (const Fault& fault : faultsFor(calls[i])) {
            SCOPED_TRACE("call " + std::to_string(i) + " " + calls[i] + ": " + fault.name());
            auto board = i2cBoard();
            sim::FaultPlan plan;
            fault.arm(plan, i);
            const I2cRun run = runI2c();
            injected += plan.injected();
            ASSERT_EQ(plan.injected(), 1);
            const Lines trace = board->trace();
            ASSERT_GT(trace.size(), i);
            if (fault.error != 0)
                expectFailedLine(calls[i], trace[i], fault.error);

            const bool openFailed = i == 0 && fault.error != 0;
            const bool selectFailed = i == 1;
            EXPECT_EQ(run.err, openFailed ? "Failed to open the i2c bus\n"
                               : selectFailed ? "Failed to acquire bus access or talk to slave\n"
                                              : "");
            if (openFailed || selectFailed) {
                EXPECT_EQ(run.fd, -1);
                EXPECT_EQ(run.openError, fault.error);
                EXPECT_EQ(trace.size(), openFailed ? 1u : 3u);
            } else {
                EXPECT_GE(run.fd, 0);
            }

            // The write: whole, cut, or refused; the device holds what came.
            Bytes expected = initialRegisters();
            if (i == 2 && fault.error == 0) {
                EXPECT_EQ(run.wrote, static_cast<int>(fault.shortBytes));
                for (size_t k = 0; k + 1 < fault.shortBytes; k++)
                    expected[0x10 + k] = kData[k];
            } else if (i == 2) {
                EXPECT_EQ(run.wrote, -1);
            } else if (i > 2) {
                EXPECT_EQ(run.wrote, 4);
                std::copy(kData.begin(), kData.end(), expected.begin() + 0x10);
            }
            EXPECT_EQ(board->i2cRegisters(1, kSensor), expected);

            // The read: what the device holds, or -1 with the buffer as it was
            // and, when the register write failed, no read attempted.
            if (i == 3 || i == 4) {
                EXPECT_EQ(run.read, -1);
                EXPECT_EQ(run.buf, Bytes(3, 0x5A));
                EXPECT_EQ(trace.size(), i == 3 ? 5u : 6u);
            } else if (i >= 2) {
                EXPECT_EQ(run.read, 3);
                EXPECT_EQ(run.buf, Bytes(expected.begin() + 0x10, expected.begin() + 0x13));
            }
            EXPECT_EQ(board->openDescriptors(), 0);
        }
    }
    RecordProperty("faults", static_cast<int>(injected));
}

// --- Input lines and watchers ---------------------------------------------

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
};

std::ostream& operator<<(std::ostream& os, const WatcherCase& c)
{
    return os << c.name;
}

class WatcherFaults : public watch::WatchTest, public testing::WithParamInterface<WatcherCase> {
protected:
    // The scenario on a freshly identified board, with the fault armed
    // (none when fault is null) on call number index of the scenario.
    WatchRun run(const Fault* fault, size_t index)
    {
        board_.reset();
        plan_.reset();
        test::resetLibrary();
        install(GetParam().board);
        watch::recorder.clear();
        plan_ = std::make_unique<sim::FaultPlan>();
        if (fault)
            fault->arm(*plan_, index);

        WatchRun run;
        fflush(stdout);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        run.added = GetParam().scenario(board());
        fflush(stdout);
        run.err = testing::internal::GetCapturedStderr();
        run.out = testing::internal::GetCapturedStdout();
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
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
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

    long injected = 0;
    for (size_t i = 0; i < calls.size(); i++) {
        for (const Fault& fault : faultsFor(calls[i])) {
            SCOPED_TRACE("call " + std::to_string(i) + " " + calls[i] + ": " + fault.name());
            const WatchRun r = run(&fault, i);
            injected += plan_->injected();
            ASSERT_EQ(plan_->injected(), 1);
            const Lines trace = board().trace();
            ASSERT_GT(trace.size(), i);
            EXPECT_EQ(Lines(trace.begin(), trace.begin() + i), Lines(calls.begin(), calls.begin() + i));
            if (fault.error != 0)
                expectFailedLine(calls[i], trace[i], fault.error);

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
            EXPECT_EQ(board().openDescriptors(), 0);
        }
    }
    RecordProperty("faults", static_cast<int>(injected));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, WatcherFaults,
                         testing::Values(WatcherCase{"EdgeWatcher", "Raspberry Pi", edgeWatcher},
                                         WatcherCase{"IrWatcher", "Orange Pi Zero", irWatcher}),
                         [](const testing::TestParamInfo<WatcherCase>& info) { return std::string(info.param.name); });

// Reading an input line twice (high, then low) and releasing it: a read
// that fails reports its line and -1; the next read tries again.
class InputFaults : public watch::WatchTest {};

TEST_F(InputFaults, EachCallFailingInTurn)
{
    struct Reads {
        int first;
        int second;
        std::string err;
    };
    auto reads = [this] {
        Reads r;
        testing::internal::CaptureStderr();
        GvnAddGPIO(11, 1);
        board().setInput(17, 1);
        r.first = GvnReadGPIO(11);
        board().setInput(17, 0);
        r.second = GvnReadGPIO(11);
        GvnRemoveGPIO(11);
        r.err = testing::internal::GetCapturedStderr();
        return r;
    };
    install("Raspberry Pi");
    const Reads clean = reads();
    ASSERT_EQ(clean.first, 1);
    ASSERT_EQ(clean.second, 0);
    const Lines calls = board().trace();

    long injected = 0;
    for (size_t i = 0; i < calls.size(); i++) {
        for (const Fault& fault : faultsFor(calls[i])) {
            SCOPED_TRACE("call " + std::to_string(i) + " " + calls[i] + ": " + fault.name());
            board_.reset();
            test::resetLibrary();
            install("Raspberry Pi");
            sim::FaultPlan plan;
            fault.arm(plan, i);
            const Reads r = reads();
            injected += plan.injected();
            ASSERT_EQ(plan.injected(), 1);

            std::string err;
            for (int result : {r.first, r.second}) {
                if (result == -1)
                    err += "Error reading from GPIO 17\n";
            }
            EXPECT_TRUE(r.first == clean.first || r.first == -1) << r.first;
            EXPECT_TRUE(r.second == clean.second || r.second == -1) << r.second;
            EXPECT_EQ(r.err, err);
            EXPECT_EQ(board().openDescriptors(), 0);
            const bool unexportHit = startsWith(calls[i], "open /sys/class/gpio/unexport") ||
                                     startsWith(calls[i], "write /sys/class/gpio/unexport");
            EXPECT_EQ(board().exported(17), unexportHit);
        }
    }
    RecordProperty("faults", static_cast<int>(injected));
}

// --- The plan itself ------------------------------------------------------

TEST(FaultPlan, InterruptedPollReturnsAtOnceWithoutEvents)
{
    auto board = sim::VirtualBoard::make().build();
    sim::FaultPlan plan;
    plan.fail(sim::Call::Poll, 1, EINTR);
    struct pollfd p = {kernelOpen("/run/machine.id", O_RDONLY), POLLPRI, 0};
    const int64_t start = board->now();
    EXPECT_EQ(kernelPoll(&p, 1, 3000), 0);  // the first poll times out
    errno = 0;
    EXPECT_EQ(kernelPoll(&p, 1, 3000), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(board->now(), start + 3000000);
    EXPECT_EQ(board->trace(), (Lines{"open /run/machine.id r", "poll /run/machine.id 3000 -> 0",
                                     "poll /run/machine.id 3000 -> EINTR"}));
}

TEST(FaultPlan, FailedCloseStillReleasesTheDescriptor)
{
    auto board = sim::VirtualBoard::make().build();
    sim::FaultPlan plan;
    plan.fail(sim::Call::Close, 0, EIO);
    const int fd = kernelOpen("/run/machine.id", O_RDONLY);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(kernelClose(fd), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(board->openDescriptors(), 0);
    EXPECT_EQ(kernelClose(fd), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(board->trace(),
              (Lines{"open /run/machine.id r", "close /run/machine.id -> EIO", "close fd=" + std::to_string(fd) + " -> EBADF"}));
}

TEST(FaultPlan, OpensOfAPathFailAsOftenAsAsked)
{
    auto board = sim::VirtualBoard::make().build();
    sim::FaultPlan plan;
    plan.failOpen("/run/machine.id", EACCES, 2);
    for (int expected : {-1, -1, 3}) {
        const int fd = kernelOpen("/run/machine.id", O_RDONLY);
        EXPECT_EQ(fd, expected);
        if (fd >= 0)
            kernelClose(fd);
    }
    EXPECT_EQ(kernelOpen("/dev/spidev1.1", O_RDWR), 3);  // other paths open
    EXPECT_EQ(plan.injected(), 2);
    EXPECT_EQ(plan.calls(), 5);
    EXPECT_EQ(board->trace()[0], "open /run/machine.id r -> EACCES");
}

TEST(FaultPlan, FailedThreadStartRunsNothing)
{
    auto board = sim::VirtualBoard::make().build();
    sim::FaultPlan plan;
    plan.fail(sim::Call::StartThread, 0, EAGAIN);
    static bool ran = false;
    EXPECT_EQ(kernelStartThread([](void*) -> void* { ran = true; return nullptr; }, nullptr), EAGAIN);
    EXPECT_FALSE(ran);
    EXPECT_EQ(board->trace(), Lines{"thread -> EAGAIN"});
}

}  // namespace
