// Why a line operation failed, as the library hands it over: the kernel
// call's file and error number, and that reason as one line's text with the
// group to join where the user was refused a file.
#include <gtest/gtest.h>

#include <errno.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "board_fixture.h"
#include "fault_plan.h"
#include "gorvane.h"

namespace {

// One failure scenario: how to fault one kernel call, what to run, and the error, file and text
// the library must then report for the calling thread.
struct ReasonCase {
    const char* name;
    int way;
    std::function<void(sim::FaultPlan&)> fault;
    std::function<void()> operation;  // after GvnAddGPIO(11, 0) where set up
    int error;
    const char* path;
    std::string text;
    bool setUp = false;  // pin 11 exported (or requested) as an output first
};

// Printed by name, since the std::function members cannot be streamed.
std::ostream& operator<<(std::ostream& os, const ReasonCase& c) { return os << c.name; }

// Appended when a line's own direction or value file is refused. The refusals of the export file
// or the chip instead advise joining the group gpio.
const char kRaceAdvice[] =
    " (udev gives a line's files to the group gpio a moment after its export: try again)";

class LineReasons : public test::BoardTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(LineReasons, FileAndErrorOfTheFailedCall)
{
    const ReasonCase& c = GetParam();
    // Chosen before install so the library uses this interface for the whole case.
    GvnSetGPIOInterface(c.way);
    install("Raspberry Pi");  // pin 11 is GPIO 17, line 17 of gpiochip0
    // The setup runs before the plan exists, so its calls are not counted by the fault indices. In
    // the Sysfs cases without setup, write 0 is the export's and write 1 the direction's.
    if (c.setUp) {
        ASSERT_EQ(GvnAddGPIO(11, 0), 1);
    }
    sim::FaultPlan plan;
    c.fault(plan);
    // The library's messages go to stderr and are swallowed; only the stored reason is checked.
    test::stderrOf(c.operation);
    // Exactly one fault fired, so the reason below belongs to that call.
    EXPECT_EQ(plan.injected(), 1);

    const char* path = nullptr;
    EXPECT_EQ(GvnGetGPIOError(&path), c.error);
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, c.path);
    EXPECT_EQ(GvnGetGPIOErrorText(), c.text);

    // A query keeps it; the next operation that goes through forgets it.
    int direction, value;
    // A state query neither succeeds nor fails a line operation, so the stored reason must survive
    // it.
    GvnGetGPIOState(11, &direction, &value);
    EXPECT_EQ(GvnGetGPIOError(nullptr), c.error);
    // Pin 12 exports without a fault. That success clears the reason to 0, with an empty path and
    // empty text rather than null.
    EXPECT_EQ(GvnAddGPIO(12, 1), 1);
    EXPECT_EQ(GvnGetGPIOError(&path), 0);
    EXPECT_STREQ(path, "");
    EXPECT_STREQ(GvnGetGPIOErrorText(), "");
    GvnShutdown();
}

// The two add calls alternate across cases, so both entry points are shown to record the same
// reasons.
const auto addOutput = [] { GvnAddGPIO(11, 0); };
const auto addOutputHigh = [] { GvnAddGPIOOutput(11, 1); };
const auto write = [] { GvnWriteGPIO(11, 1); };

INSTANTIATE_TEST_SUITE_P(
    Sysfs, LineReasons,
    ::testing::Values(
        ReasonCase{"ExportRefused", GVN_GPIO_SYSFS,
                   [](sim::FaultPlan& p) { p.failOpen("/sys/class/gpio/export", EACCES, 1); }, addOutput,
                   EACCES, "/sys/class/gpio/export",
                   "/sys/class/gpio/export: Permission denied (join the group gpio)"},
        ReasonCase{"ExportNotPermitted", GVN_GPIO_SYSFS,
                   [](sim::FaultPlan& p) { p.failOpen("/sys/class/gpio/export", EPERM, 1); }, addOutputHigh,
                   EPERM, "/sys/class/gpio/export",
                   "/sys/class/gpio/export: Operation not permitted (join the group gpio)"},
        ReasonCase{"ExportMissing", GVN_GPIO_SYSFS,
                   [](sim::FaultPlan& p) { p.failOpen("/sys/class/gpio/export", ENOENT, 1); }, addOutput,
                   ENOENT, "/sys/class/gpio/export", "/sys/class/gpio/export: No such file or directory"},
        ReasonCase{"ExportInvalid", GVN_GPIO_SYSFS,
                   [](sim::FaultPlan& p) { p.fail(sim::Call::Write, 0, EINVAL); }, addOutputHigh, EINVAL,
                   "/sys/class/gpio/export", "/sys/class/gpio/export: Invalid argument"},
        // Busy, and no directory came of it: the export's refusal.
        ReasonCase{"ExportBusy", GVN_GPIO_SYSFS,
                   [](sim::FaultPlan& p) { p.fail(sim::Call::Write, 0, EBUSY); }, addOutput, EBUSY,
                   "/sys/class/gpio/export", "/sys/class/gpio/export: Device or resource busy"},
        ReasonCase{"DirectionRefused", GVN_GPIO_SYSFS,
                   [](sim::FaultPlan& p) { p.failOpen("/sys/class/gpio/gpio17/direction", EACCES, 1); },
                   addOutputHigh, EACCES, "/sys/class/gpio/gpio17/direction",
                   std::string("/sys/class/gpio/gpio17/direction: Permission denied") + kRaceAdvice},
        ReasonCase{"DirectionWriteFails", GVN_GPIO_SYSFS,
                   [](sim::FaultPlan& p) { p.fail(sim::Call::Write, 1, EIO); }, addOutput, EIO,
                   "/sys/class/gpio/gpio17/direction",
                   "/sys/class/gpio/gpio17/direction: Input/output error"},
        // Results that do not show it: GvnWriteGPIO and GvnWriteGPIOEdge
        // return 1, GvnReadGPIO -1 for any failure.
        ReasonCase{"ValueRefused", GVN_GPIO_SYSFS,
                   [](sim::FaultPlan& p) { p.failOpen("/sys/class/gpio/gpio17/value", EACCES, 1); }, write,
                   EACCES, "/sys/class/gpio/gpio17/value",
                   std::string("/sys/class/gpio/gpio17/value: Permission denied") + kRaceAdvice, true},
        ReasonCase{"ValueWriteFails", GVN_GPIO_SYSFS,
                   [](sim::FaultPlan& p) { p.fail(sim::Call::Write, 0, EIO); }, write, EIO,
                   "/sys/class/gpio/gpio17/value", "/sys/class/gpio/gpio17/value: Input/output error", true},
        ReasonCase{"ReadFails", GVN_GPIO_SYSFS, [](sim::FaultPlan& p) { p.fail(sim::Call::Read, 0, EIO); },
                   [] { GvnReadGPIO(11); }, EIO, "/sys/class/gpio/gpio17/value",
                   "/sys/class/gpio/gpio17/value: Input/output error", true},
        ReasonCase{"EdgeRefused", GVN_GPIO_SYSFS,
                   [](sim::FaultPlan& p) { p.failOpen("/sys/class/gpio/gpio17/edge", ENOENT, 1); },
                   [] { GvnWriteGPIOEdge(11, 2); }, ENOENT, "/sys/class/gpio/gpio17/edge",
                   "/sys/class/gpio/gpio17/edge: No such file or directory", true}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

// Here the reported file is the chip, never a line file. Without setup, ioctl 0 is the chip-info
// call and ioctl 1 the line request. With setup, ioctl 0 is the operation's first call:
// reconfiguring the held line, or setting its value.
INSTANTIATE_TEST_SUITE_P(
    Cdev, LineReasons,
    ::testing::Values(
        ReasonCase{"ChipRefused", GVN_GPIO_CDEV,
                   [](sim::FaultPlan& p) { p.failOpen("/dev/gpiochip0", EACCES, 1); }, addOutputHigh, EACCES,
                   "/dev/gpiochip0", "/dev/gpiochip0: Permission denied (join the group gpio)"},
        ReasonCase{"ChipNotPermitted", GVN_GPIO_CDEV,
                   [](sim::FaultPlan& p) { p.failOpen("/dev/gpiochip0", EPERM, 1); }, addOutput, EPERM,
                   "/dev/gpiochip0", "/dev/gpiochip0: Operation not permitted (join the group gpio)"},
        ReasonCase{"ChipInfoFails", GVN_GPIO_CDEV,
                   [](sim::FaultPlan& p) { p.fail(sim::Call::Ioctl, 0, EIO); }, addOutput, EIO,
                   "/dev/gpiochip0", "/dev/gpiochip0: Input/output error"},
        ReasonCase{"RequestBusy", GVN_GPIO_CDEV,
                   [](sim::FaultPlan& p) { p.fail(sim::Call::Ioctl, 1, EBUSY); }, addOutputHigh, EBUSY,
                   "/dev/gpiochip0", "/dev/gpiochip0: Device or resource busy"},
        ReasonCase{"ConfigRefused", GVN_GPIO_CDEV,
                   [](sim::FaultPlan& p) { p.fail(sim::Call::Ioctl, 0, EINVAL); }, addOutputHigh, EINVAL,
                   "/dev/gpiochip0", "/dev/gpiochip0: Invalid argument", true},
        ReasonCase{"ValueSetFails", GVN_GPIO_CDEV,
                   [](sim::FaultPlan& p) { p.fail(sim::Call::Ioctl, 0, EIO); }, write, EIO, "/dev/gpiochip0",
                   "/dev/gpiochip0: Input/output error", true}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

// No chip of the character device is the line's controller: ENODEV, named
// by the chips looked through.
class Reasons : public test::BoardTest {};

TEST_F(Reasons, NoChipOfTheControllerIsNoSuchDevice)
{
    GvnSetGPIOInterface(GVN_GPIO_CDEV);
    // The only chip is labelled for a different controller, so no chip matches the line. The
    // builder leaves the board unidentified, hence the explicit GvnInit.
    install(sim::VirtualBoard::make().board("Raspberry Pi").gpiochip("another-controller", 0, 64));
    ASSERT_EQ(GvnInit(), 1);
    EXPECT_EQ(GvnAddGPIOOutput(11, 1), 0);
    const char* path = nullptr;
    EXPECT_EQ(GvnGetGPIOError(&path), ENODEV);
    // With no single chip to blame, the path is the pattern of the chips looked through.
    EXPECT_STREQ(path, "/dev/gpiochip*");
    EXPECT_STREQ(GvnGetGPIOErrorText(), "/dev/gpiochip*: No such device");
}

// Each thread has a reason of its own, as errno: an edge callback reading
// a line on its watcher's thread leaves the caller's alone.
TEST_F(Reasons, EachThreadHasItsOwn)
{
    // On this thread the export fails with EACCES. The other thread's failed read of a
    // never-exported pin records ENOENT for itself only.
    install("Raspberry Pi");
    sim::FaultPlan plan;
    plan.failOpen("/sys/class/gpio/export", EACCES, 1);
    EXPECT_EQ(GvnAddGPIO(11, 1), 0);
    int otherError = -1;
    test::stderrOf([&] {
        std::thread other([&] {
            GvnReadGPIO(12);  // not exported: no value file
            otherError = GvnGetGPIOError(nullptr);
        });
        // The join happens before otherError is checked, so the thread's write is visible and the
        // thread has finished with its own reason.
        other.join();
    });
    EXPECT_EQ(otherError, ENOENT);
    const char* path = nullptr;
    // The caller's reason is still its own EACCES and export path after the other thread's
    // failure.
    EXPECT_EQ(GvnGetGPIOError(&path), EACCES);
    EXPECT_STREQ(path, "/sys/class/gpio/export");
}

}  // namespace
