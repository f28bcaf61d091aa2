// GPIO numbers on the running kernel: the library finds the board's GPIO
// controllers by their labels in /sys/class/gpio and moves the table's
// numbers to where the kernel put each controller.
#include <gtest/gtest.h>

#include <errno.h>

#include <ostream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "fault_plan.h"
#include "gorvane.h"

using test::BoardTest;

namespace {

using Lines = std::vector<std::string>;

struct Chip {
    const char* label;
    int base;
    int ngpio;
};

struct NumberingCase {
    const char* name;
    const char* board;
    std::vector<Chip> chips;
    int pin;   // a header pin exported as an output
    int gpio;  // the number the library must export for it
};

std::ostream& operator<<(std::ostream& os, const NumberingCase& c) { return os << c.name; }

class Numbering : public BoardTest, public ::testing::WithParamInterface<NumberingCase> {
protected:
    void installChips(const NumberingCase& c)
    {
        sim::BoardBuilder builder = sim::VirtualBoard::make().board(c.board);
        for (const Chip& chip : c.chips)
            builder.gpiochip(chip.label, chip.base, chip.ngpio);
        install(std::move(builder));
    }
};

TEST_P(Numbering, ExportsTheKernelsNumber)
{
    const NumberingCase& c = GetParam();
    installChips(c);
    ASSERT_EQ(GvnInit(), 1);
    board().clearTrace();
    ASSERT_EQ(GvnAddGPIO(c.pin, 0), 1);
    ASSERT_EQ(GvnWriteGPIO(c.pin, 1), 1);
    const std::string gpio = std::to_string(c.gpio);
    EXPECT_EQ(traced("write "), (Lines{
                                    "write /sys/class/gpio/export \"" + gpio + "\"",
                                    "write /sys/class/gpio/gpio" + gpio + "/direction \"out\\n\"",
                                    "write /sys/class/gpio/gpio" + gpio + "/value \"1\"",
                                }));
    EXPECT_EQ(board().level(c.gpio), 1);
    GvnShutdown();
    EXPECT_EQ(traced("write /sys/class/gpio/unexport"),
              Lines{"write /sys/class/gpio/unexport \"" + gpio + "\""});
    EXPECT_FALSE(board().exported(c.gpio));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Kernels, Numbering, ::testing::Values(
    NumberingCase{"NoControllerDirectory", "Raspberry Pi", {}, 24, 8},
    NumberingCase{"RaspberryPi4Since66", "Raspberry Pi", {{"pinctrl-bcm2711", 512, 58}}, 24, 520},
    NumberingCase{"RaspberryPi3Since66", "Raspberry Pi", {{"pinctrl-bcm2835", 512, 54}}, 24, 520},
    NumberingCase{"RaspberryPiFixedBase", "Raspberry Pi", {{"pinctrl-bcm2711", 0, 58}}, 24, 8},
    NumberingCase{"RaspberryPiOtherChipsFirst", "Raspberry Pi",
                  {{"raspberrypi-exp-gpio", 512, 8}, {"pinctrl-bcm2711", 520, 58}}, 24, 528},
    NumberingCase{"UnknownLabel", "Raspberry Pi", {{"gpio-mockup", 512, 58}}, 24, 8},
    NumberingCase{"AllwinnerAsTheTable", "NanoPi Duo", {{"1c20800.pinctrl", 0, 224}, {"1f02c00.pinctrl", 352, 32}}, 7, 11},
    NumberingCase{"AllwinnerMainMoved", "NanoPi Duo", {{"1c20800.pinctrl", 512, 224}, {"1f02c00.pinctrl", 352, 32}}, 7, 523},
    NumberingCase{"AllwinnerH616Moved", "Orange Pi Zero 2", {{"300b000.pinctrl", 600, 288}}, 24, 833},
    NumberingCase{"RockchipBankMoved", "Tinkerboard", {{"gpio8", 600, 32}}, 24, 607},
    NumberingCase{"AmlogicAsTheTable", "Le potato", {{"aobus-banks", 0, 11}, {"periphs-banks", 11, 100}}, 24, 99}),
    [](const ::testing::TestParamInfo<NumberingCase>& info) { return std::string(info.param.name); });
// clang-format on

// On a kernel that numbers as the table does, reading the controllers'
// attributes is all identification adds; with no controller directory, not
// even that.
TEST_F(Numbering, OnlyTheControllersAttributesAreRead)
{
    installChips({"", "Raspberry Pi", {{"pinctrl-bcm2711", 0, 58}}, 0, 0});
    ASSERT_EQ(GvnInitBoard("Raspberry Pi"), 1);
    Lines expected;
    for (const char* attribute : {"label", "base", "ngpio"}) {
        const std::string path = std::string("/sys/class/gpio/gpiochip0/") + attribute;
        expected.push_back("open " + path + " r");
        expected.push_back("read " + path + " \"" +
                           (attribute[0] == 'l'   ? "pinctrl-bcm2711"
                            : attribute[0] == 'b' ? "0"
                                                  : "58") +
                           "\\n\"");
        expected.push_back("close " + path);
    }
    EXPECT_EQ(board().trace(), expected);

    reinstall(sim::VirtualBoard::make().machineId("Raspberry Pi"));
    ASSERT_EQ(GvnInit(), 1);
    EXPECT_EQ(board().trace(), (Lines{"open /run/machine.id r", "read /run/machine.id \"Raspberry Pi\"",
                                      "close /run/machine.id"}));
}

// Every line the library touches takes the kernel's number: the button,
// inputs, edges, the IR line and the watchers' value files.
TEST_F(Numbering, ButtonInputsEdgesAndIrFollow)
{
    // NanoPi Duo: the button is R_PIO's line 3 (table 355).
    install(sim::VirtualBoard::make()
                .board("NanoPi Duo")
                .gpiochip("1c20800.pinctrl", 512, 224)
                .gpiochip("1f02c00.pinctrl", 736, 32));
    ASSERT_EQ(GvnInit(), 1);
    EXPECT_EQ(board().direction(739), "in");
    board().setInput(739, 1);
    EXPECT_EQ(GvnReadButton(), 1);
    ASSERT_EQ(GvnAddGPIO(3, 1), 1);  // table 4: the main controller's line 4
    EXPECT_EQ(board().direction(516), "in");
    EXPECT_EQ(GvnWriteGPIOEdge(3, 2), 1);
    EXPECT_EQ(board().edge(516), "both");

    // Orange Pi Zero: the IR receiver is R_PIO's line 11 (table 363).
    reinstall(sim::VirtualBoard::make().board("Orange Pi Zero").gpiochip("1f02c00.pinctrl", 736, 32));
    ASSERT_EQ(GvnInit(), 1);
    ASSERT_EQ(GvnAddGPIO(50, 1), 1);
    EXPECT_EQ(board().direction(747), "in");
    board().setInput(747, 1);
    EXPECT_EQ(GvnReadGPIO(50), 1);
    EXPECT_EQ(traced("open /sys/class/gpio/gpio747/value"), Lines{"open /sys/class/gpio/gpio747/value r"});
}

// A line cached under one identification is released by the number it had
// then, also when the next identification finds the kernel numbering
// otherwise.
TEST_F(Numbering, IdentifyingAgainReleasesByTheOldNumbers)
{
    install(sim::VirtualBoard::make().gpiochip("pinctrl-bcm2711", 512, 58));
    ASSERT_EQ(GvnInit(), 1);
    ASSERT_EQ(GvnAddGPIO(24, 0), 1);
    ASSERT_EQ(GvnWriteGPIO(24, 1), 1);
    board().clearTrace();
    ASSERT_EQ(GvnInitBoard("Raspberry Pi"), 1);
    EXPECT_EQ(traced("write /sys/class/gpio/unexport"), Lines{"write /sys/class/gpio/unexport \"520\""});
    EXPECT_EQ(board().openDescriptors(), 0);
}

// A controller whose attributes cannot be read, or that has fewer lines
// than the board's controller of that label, is not taken: the table's
// numbers stay.
TEST_F(Numbering, UnreadableOrSmallControllersAreNotTaken)
{
    for (const char* failing : {"/sys/class/gpio/gpiochip512/label", "/sys/class/gpio/gpiochip512/base",
                                "/sys/class/gpio/gpiochip512/ngpio"}) {
        reinstall(sim::VirtualBoard::make().gpiochip("pinctrl-bcm2711", 512, 58));
        sim::FaultPlan plan;
        plan.failOpen(failing, EACCES);
        ASSERT_EQ(GvnInit(), 1) << failing;
        board().clearTrace();
        GvnAddGPIO(24, 0);
        EXPECT_EQ(traced("write /sys/class/gpio/export"),
                  Lines{"write /sys/class/gpio/export \"8\" -> EINVAL"})
            << failing;
    }
    reinstall(sim::VirtualBoard::make().gpiochip("pinctrl-bcm2711", 512, 32));
    ASSERT_EQ(GvnInit(), 1);
    board().clearTrace();
    GvnAddGPIO(24, 0);
    EXPECT_EQ(traced("write /sys/class/gpio/export"), Lines{"write /sys/class/gpio/export \"8\" -> EINVAL"});
}

}  // namespace
