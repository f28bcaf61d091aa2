// Whole scrolls with each kernel call of the run failing in turn, and short
// writes (fault_sweep.h). Each faulted run must end (no retry storm), print
// only its documented lines, leave no descriptor open, and leave the chain
// shut down whenever the shutdown message itself got through.
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "fault_sweep.h"
#include "gorvane.h"

namespace {

using Lines = std::vector<std::string>;
using test::CommandRun;
using test::Fault;
using test::runCommand;
using test::startsWith;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// What the scroll "HI 1" prints when the call traced as failing fails with
// error: set-up failures end the run with their lines (a device that does
// not open or refuses its SPI mode or speed, named with the reason),
// everything else is silent. chipSelect: the failing call exports the
// chip-select line or sets its direction (on the character device: looks
// its chip up or requests it), which reason then says why.
Outcome expectedScroll(const std::string& failing, int error, bool chipSelect, const std::string& reason = "")
{
    const std::string sending = "Loops: 1\nSending HI...\n";
    const std::string problem = "Problem initializing max7219\n";
    if (chipSelect)
        return {1, sending + problem, "Failed to set up the chip-select line: " + reason + "\n"};
    if (startsWith(failing, "open /run/machine.id") || startsWith(failing, "read /run/machine.id"))
        return {1, sending + problem,
                "Unrecognized board type, aborting...\nError initializing Gorvane library\n"};
    if (startsWith(failing, "open /dev/spidev1.1"))
        return {1, sending + problem,
                "Error setting SPI mode\nError setting SPI speed\nFailed to open the SPI bus\n"
                "Failed to open the SPI bus\nledscroll: /dev/spidev1.1: " +
                    std::string(strerror(error)) + (error == EACCES ? " (join the group spi)" : "") + "\n"};
    const std::string refusal =
        "Failed to open the SPI bus\nFailed to open the SPI bus\nledscroll: /dev/spidev1.1: " +
        std::string(strerror(error)) + "\n";
    if (contains(failing, " SPI_IOC_WR_MODE "))
        return {1, sending + problem, "Error setting SPI mode\n" + refusal};
    if (contains(failing, " SPI_IOC_WR_MAX_SPEED_HZ "))
        return {1, sending + problem, "Error setting SPI speed\n" + refusal};
    return {0, sending, ""};
}

// Whether the failing call is one of the SPI device's set-up requests.
bool spiSetUpRequest(const std::string& call)
{
    return contains(call, " SPI_IOC_WR_MODE ") || contains(call, " SPI_IOC_WR_MAX_SPEED_HZ ");
}

// Why the chip select's set-up failed when the call traced as failing
// failed so (gpio the line's number): the call's file and the system's
// message, and the group where the file was refused.
std::string chipSelectReason(const std::string& failing, const Fault& fault, const std::string& gpio)
{
    const size_t at = failing.find(' ') + 1;
    const std::string path = failing.substr(at, failing.find(' ', at) - at);
    const std::string exportPath = "/sys/class/gpio/export";
    const std::string direction = "/sys/class/gpio/gpio" + gpio + "/direction";
    // Busy with no line directory after it is the export's refusal; cut
    // short, the export named another line.
    if (startsWith(failing, "write " + exportPath))
        return fault.error == EBUSY ? exportPath + ": Device or resource busy"
                                    : direction + ": No such file or directory";
    const int error = fault.error != 0 ? fault.error : EINVAL;  // a direction word cut short
    std::string reason = path + ": " + strerror(error);
    if (startsWith(failing, "open ") && error == EACCES)
        reason += path == direction
                      ? " (udev gives a line's files to the group gpio a moment after its export: try again)"
                      : " (join the group gpio)";
    return reason;
}

struct BoardCase {
    const char* name;  // the test's name
    const char* board;
    int gpio = GVN_GPIO_SYSFS;
};

class ScrollFaults : public test::BoardTest, public testing::WithParamInterface<BoardCase> {
protected:
    sim::BoardBuilder builder() const { return sim::VirtualBoard::make().board(GetParam().board); }
};

TEST_P(ScrollFaults, EachCallFailingInTurn)
{
    const std::vector<std::string> args = {"HI", "1"};
    const bool cdev = GetParam().gpio == GVN_GPIO_CDEV;
    GvnSetGPIOInterface(GetParam().gpio);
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

    // The opens and writes that export the chip select and set it as an
    // output (on the character device: the chip's lookup and the line's
    // request): refused, they end the run before anything is sent.
    const std::string gpio = std::to_string(cs);
    size_t spiSetUp = 0, firstValue = calls.size();
    for (size_t i = 0; i < calls.size(); i++) {
        if (contains(calls[i], "SPI_IOC_WR_MAX_SPEED_HZ"))
            spiSetUp = i;
        if (firstValue == calls.size() && startsWith(calls[i], "ioctl line:"))
            firstValue = i;
    }
    auto chipSelectSetUp = [&](size_t i) {
        const std::string& call = calls[i];
        if (cdev)
            return i > spiSetUp && i < firstValue && !startsWith(call, "close ");
        const bool exportWrite = call == "write /sys/class/gpio/export \"" + gpio + "\"";
        const bool exportOpen = i + 1 < calls.size() && startsWith(call, "open /sys/class/gpio/export ") &&
                                calls[i + 1] == "write /sys/class/gpio/export \"" + gpio + "\"";
        const std::string direction = "/sys/class/gpio/gpio" + gpio + "/direction ";
        return exportWrite || exportOpen || startsWith(call, "open " + direction) ||
               startsWith(call, "write " + direction);
    };
    size_t setUpCalls = 0;
    for (size_t i = 0; i < calls.size(); i++)
        setUpCalls += chipSelectSetUp(i) ? 1 : 0;
    ASSERT_EQ(setUpCalls, cdev ? 3u : 4u);

    const long runs = test::sweepFaults(calls, [&](size_t i, const Fault& fault) {
        reinstall(builder());
        GvnSetGPIOInterface(GetParam().gpio);
        const auto plan = fault.plan(i);
        const CommandRun run = runCommand(args);
        ASSERT_EQ(plan->injected(), 1);

        // Cut short, the export names another line (whose directory is not
        // the chip select's) and the direction is no word sysfs takes, but
        // for "out" without its newline.
        const bool refused =
            chipSelectSetUp(i) && (fault.error != 0 || !startsWith(calls[i], "write ") ||
                                   calls[i].substr(calls[i].find('"') + 1, fault.shortBytes) != "out");
        const Outcome expected = fault.error != 0 || refused
                                     ? expectedScroll(calls[i], fault.error, refused,
                                                      refused ? chipSelectReason(calls[i], fault, gpio) : "")
                                     : expectedScroll("", 0, false);
        EXPECT_EQ(run.status, expected.status);
        EXPECT_EQ(run.out, expected.out);
        EXPECT_EQ(run.err, expected.err);

        const Lines trace = board().trace();
        ASSERT_NO_FATAL_FAILURE(test::expectFaultedTrace(trace, calls, i, fault));
        // A failure costs at most a retried open per line write.
        EXPECT_LE(trace.size(), 2 * calls.size());

        EXPECT_EQ(board().openDescriptors(), 0);
        // Released at the end, unless the unexport itself went wrong.
        const bool unexportHit = startsWith(calls[i], "open /sys/class/gpio/unexport") ||
                                 startsWith(calls[i], "write /sys/class/gpio/unexport");
        EXPECT_EQ(board().exported(cs), unexportHit && !cdev);
        EXPECT_FALSE(board().requested(cs));  // a failed close frees it all the same
        if (refused || (fault.error != 0 && spiSetUpRequest(calls[i]))) {
            // Ended before anything was sent: no transfer, no chip-select
            // edge.
            for (const std::string& call : trace) {
                EXPECT_FALSE(startsWith(call, "spi ")) << call;
                EXPECT_FALSE(contains(call, "/value ") || startsWith(call, "ioctl line:")) << call;
            }
        } else if (i + 1 < shutdown || i > shutdown + 1) {
            for (int chip = 0; chip < board().chain()->chips(); chip++)
                EXPECT_TRUE(board().chain()->chip(chip).shutdown) << "chip " << chip;
        }
    });
    // Writes fail in more ways than one.
    EXPECT_GT(runs, static_cast<long>(calls.size()));
}

// The Raspberry Pi has no button; the Banana Pi exports its button at
// identification and its chip select has a two-digit GPIO. On the
// character device, the Raspberry Pi's one chip and the Orange Pi Zero's
// two (its chip select on the first).
INSTANTIATE_TEST_SUITE_P(Boards, ScrollFaults,
                         testing::Values(BoardCase{"RaspberryPi", "Raspberry Pi"},
                                         BoardCase{"BananaPiM2Zero", "Banana Pi M2 Zero"},
                                         BoardCase{"RaspberryPiCdev", "Raspberry Pi", GVN_GPIO_CDEV},
                                         BoardCase{"OrangePiZeroCdev", "Orange Pi Zero", GVN_GPIO_CDEV}),
                         [](const testing::TestParamInfo<BoardCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
