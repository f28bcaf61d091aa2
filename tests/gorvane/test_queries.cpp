// The queries a tool on the library asks: a pin's GPIO number, a line's
// state as sysfs shows it, and whether an I2C address answers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "gorvane.h"

namespace {

using Lines = std::vector<std::string>;

// A header pin and the GPIO number GvnGetGPIONumber must give for it; -1 where the pin has no
// GPIO, lies outside the board's pins, or no board is identified.
struct NumberCase {
    const char* board;  // null: none identified
    int pin;
    int gpio;
};

std::ostream& operator<<(std::ostream& os, const NumberCase& c)
{
    // A null board prints as "none", since a null char pointer cannot be streamed.
    return os << (c.board ? c.board : "none") << " pin " << c.pin;
}

class GpioNumbers : public test::BoardTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(GpioNumbers, AsTheTableAndKernelNumberThem)
{
    const NumberCase& c = GetParam();
    installOrUnidentified(c.board);
    EXPECT_EQ(GvnGetGPIONumber(c.pin), c.gpio);
}

// Pin 50 has a GPIO on Orange Pi Zero and Le potato but not on Raspberry Pi; pins 1 and 27 have
// none; -1 and 51 fall outside the pin count; pin 24, 13 on Orange Pi Zero, gives -1 with no board
// identified.
INSTANTIATE_TEST_SUITE_P(Pins, GpioNumbers,
                         ::testing::Values(NumberCase{"Orange Pi Zero", 24, 13},
                                           NumberCase{"Orange Pi Zero", 50, 363},
                                           NumberCase{"Orange Pi Zero", 1, -1},
                                           NumberCase{"Orange Pi Zero", 27, -1},
                                           NumberCase{"Raspberry Pi", 50, -1}, NumberCase{"Le potato", 50, 7},
                                           NumberCase{"Raspberry Pi", -1, -1},
                                           NumberCase{"Raspberry Pi", 51, -1}, NumberCase{nullptr, 24, -1}));

TEST_F(GpioNumbers, FollowAMovedController)
{
    install(sim::VirtualBoard::make().board("Raspberry Pi").gpiochip("pinctrl-bcm2711", 512, 58));
    ASSERT_EQ(GvnInit(), 1);
    // The controller sits at base 512, so pin 24's table number 8 becomes 512 + 8 = 520.
    EXPECT_EQ(GvnGetGPIONumber(24), 520);
}

class LineStates : public test::BoardTest {};

TEST_F(LineStates, ReadFromSysfsWithoutExportingOrCaching)
{
    sim::VirtualBoard& b = install("Orange Pi Zero");
    int direction = -1, value = -1;
    EXPECT_EQ(GvnGetGPIOState(24, &direction, &value), 0);
    EXPECT_FALSE(b.exported(13));

    ASSERT_EQ(GvnAddGPIO(24, 0), 1);
    ASSERT_EQ(GvnWriteGPIO(24, 1), 1);
    ASSERT_EQ(GvnAddGPIO(26, 1), 1);
    // The input level is set on whatever number the library reports for pin 26, 10 by the trace
    // below.
    b.setInput(GvnGetGPIONumber(26), 0);
    b.clearTrace();

    EXPECT_EQ(GvnGetGPIOState(24, &direction, &value), 1);
    // Direction 0 is an output, 1 an input.
    EXPECT_EQ(direction, 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(GvnGetGPIOState(26, &direction, &value), 1);
    EXPECT_EQ(direction, 1);
    EXPECT_EQ(value, 0);
    // Each read on descriptors of its own, closed again; nothing written.
    EXPECT_EQ(traced("write "), Lines{});
    EXPECT_EQ(traced("open "), (Lines{
                                   "open /sys/class/gpio/gpio13/direction r",
                                   "open /sys/class/gpio/gpio13/value r",
                                   "open /sys/class/gpio/gpio10/direction r",
                                   "open /sys/class/gpio/gpio10/value r",
                               }));
    EXPECT_EQ(traced("close ").size(), 4u);
    // Pin 1 has no GPIO, so the query fails.
    EXPECT_EQ(GvnGetGPIOState(1, &direction, &value), 0);
}

class I2cProbe : public test::BoardTest {};

TEST_F(I2cProbe, TellsAnsweringSilentAndHeldAddresses)
{
    install(sim::VirtualBoard::make().i2cDevice(1, 0x48, {0x0A, 0x0B}).i2cBusy(1, 0x50));
    ASSERT_EQ(GvnInit(), 1);
    board().clearTrace();
    // Results: 1 answers, 0 is silent, -1 is held by another user, -2 for a bus the board lacks or
    // an address past 7 bits, such as 0x80.
    EXPECT_EQ(GvnProbeI2C(1, 0x48), 1);
    EXPECT_EQ(GvnProbeI2C(1, 0x21), 0);
    EXPECT_EQ(GvnProbeI2C(1, 0x50), -1);
    EXPECT_EQ(GvnProbeI2C(2, 0x48), -2);
    EXPECT_EQ(GvnProbeI2C(1, 0x80), -2);
    // A read only: the register pointer stays where it was.
    EXPECT_EQ(traced("write "), Lines{});
    int fd = GvnOpenI2C(1, 0x48);
    unsigned char byte = 0;
    ASSERT_GE(fd, 0);
    ASSERT_EQ(GvnReadI2C(fd, 0x01, &byte, 1), 1);
    // Register 0x01 holds the device's second byte, 0x0B.
    EXPECT_EQ(byte, 0x0B);
    GvnCloseI2C(fd);
    EXPECT_EQ(board().openDescriptors(), 0);
}

}  // namespace
