// The scroll both ways to the GPIO lines: through sysfs and through the
// character device (asked for, or chosen by AUTO on a kernel without the
// legacy sysfs interface), the same output, status and panel, frame by
// frame at the same times.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "gorvane.h"

namespace {

using Lines = std::vector<std::string>;

struct WayCase {
    const char* name;
    std::function<sim::BoardBuilder()> board;
    std::vector<std::string> args;
    int status;
    bool latches;  // whether the chain latches anything
};

struct WayRun {
    test::CommandRun command;
    Lines frames;  // the panel at each latch, with its time
    Lines trace;
    int openAtEnd = 0;
};

class GpioWays : public test::BoardTest, public ::testing::WithParamInterface<WayCase> {
protected:
    WayRun scroll(int way, bool withoutSysfs)
    {
        sim::BoardBuilder builder = GetParam().board();
        if (withoutSysfs)
            builder.noSysfsGpio();
        reinstall(std::move(builder));
        GvnSetGPIOInterface(way);
        WayRun run;
        const sim::Max7219Chain* chain = board().chain();
        if (chain) {
            board().onLatch([&run, chain](int64_t time) {
                run.frames.push_back(std::to_string(time) + "\n" + chain->picture());
            });
        }
        run.command = test::runCommand(GetParam().args);
        run.trace = board().trace();
        run.openAtEnd = board().openDescriptors();
        return run;
    }
};

bool mentions(const Lines& trace, const std::string& part)
{
    for (const std::string& line : trace) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

TEST_P(GpioWays, SameScrollOnEitherWay)
{
    const WayRun sysfs = scroll(GVN_GPIO_SYSFS, false);
    EXPECT_EQ(sysfs.command.status, GetParam().status) << sysfs.command.err;
    EXPECT_FALSE(mentions(sysfs.trace, "/dev/gpiochip"));

    const WayRun asked = scroll(GVN_GPIO_CDEV, false);
    const WayRun automatic = scroll(GVN_GPIO_AUTO, true);
    for (const WayRun* cdev : {&asked, &automatic}) {
        EXPECT_EQ(cdev->command.status, sysfs.command.status);
        EXPECT_EQ(cdev->command.out, sysfs.command.out);
        EXPECT_EQ(cdev->command.err, sysfs.command.err);
        EXPECT_EQ(cdev->frames, sysfs.frames);
        // The numbering may still read the controllers' sysfs files.
        EXPECT_FALSE(mentions(cdev->trace, "/sys/class/gpio/export"));
        for (char digit = '0'; digit <= '9'; digit++)
            EXPECT_FALSE(mentions(cdev->trace, std::string("/sys/class/gpio/gpio") + digit));
        // Where the chip select was driven, it was through a request.
        EXPECT_EQ(mentions(cdev->trace, "GPIO_V2_LINE_SET_VALUES_IOCTL"), !sysfs.frames.empty());
        // Only the button's request is left, for the kernel to free at
        // the end.
        EXPECT_EQ(cdev->openAtEnd, GvnHasButton());
    }
    EXPECT_EQ(!sysfs.frames.empty(), GetParam().latches);
}

// The boards of the vboard comparison: Broadcom, Allwinner H3 (moved by
// the kernel, with a button on R_PIO), H616, Rockchip RK3288 and RK3399
// (header pin 24 has no GPIO there: nothing latches either way), and the
// runs that end in set-up.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Boards, GpioWays, ::testing::Values(
    WayCase{"RaspberryPi", [] { return sim::VirtualBoard::make(); }, {"HI", "1"}, 0, true},
    // The Raspberry Pi 4's controller, by the second label of the set.
    WayCase{"RaspberryPi4", [] { return sim::VirtualBoard::make().gpiochip("pinctrl-bcm2711", 512, 58); },
            {"HI", "1"}, 0, true},
    WayCase{"BananaPiMoved", [] { return sim::VirtualBoard::make().board("Banana Pi M2 Zero")
                                             .gpiochip("1c20800.pinctrl", 512, 224)
                                             .gpiochip("1f02c00.pinctrl", 736, 32); }, {"HI", "1"}, 0, true},
    WayCase{"OrangePiZero2", [] { return sim::VirtualBoard::make().board("Orange Pi Zero 2"); }, {"I", "1"}, 0, true},
    WayCase{"Tinkerboard", [] { return sim::VirtualBoard::make().board("Tinkerboard").modules(8); },
            {"A", "1", "x", "y"}, 0, true},
    WayCase{"NanoPiNeo", [] { return sim::VirtualBoard::make().board("NanoPi Neo"); }, {"HI", "1"}, 0, true},
    WayCase{"NanoPiM4", [] { return sim::VirtualBoard::make().board("NanoPi M4").modules(8); },
            {"AB", "1", "x", "y"}, 0, false},
    WayCase{"UnknownBoard", [] { return sim::VirtualBoard::make().machineId("Commodore 64\n"); }, {"X"}, 1, false},
    WayCase{"NoSpi", [] { return sim::VirtualBoard::make().board("NanoPi Neo").noSpi(); }, {"X"}, 1, false}),
    [](const ::testing::TestParamInfo<WayCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
