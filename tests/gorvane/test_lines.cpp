// Exporting, driving and releasing lines, and the pull-up utility, checked
// at the virtual kernel.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <ostream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "gorvane.h"
#include "kernel.h"

namespace {

using Lines = std::vector<std::string>;

class OutputLines : public test::BoardTest {};

TEST_F(OutputLines, ExportWritesTheGpioNumberAndDirection)
{
    install("Le potato");
    EXPECT_EQ(GvnAddGPIO(24, 0), 1);
    EXPECT_EQ(board().trace(), (Lines{
                                   "open /sys/class/gpio/export w",
                                   "write /sys/class/gpio/export \"99\"",
                                   "close /sys/class/gpio/export",
                                   "open /sys/class/gpio/gpio99/direction w",
                                   "write /sys/class/gpio/gpio99/direction \"out\\n\"",
                                   "close /sys/class/gpio/gpio99/direction",
                               }));
    // Exporting again fails in the kernel, which the library does not see.
    EXPECT_EQ(GvnAddGPIO(24, 0), 1);
    EXPECT_EQ(traced("write /sys/class/gpio/export").back(), "write /sys/class/gpio/export \"99\" -> EBUSY");
}

// An output with its first level: direction "high" or "low" at once, never
// "out" (which drives the line low) before the value.
TEST_F(OutputLines, OutputWithAValueIsAtItFromTheStart)
{
    install("Le potato");
    EXPECT_EQ(GvnAddGPIOOutput(24, 5), 1);
    EXPECT_EQ(board().trace(), (Lines{
                                   "open /sys/class/gpio/export w",
                                   "write /sys/class/gpio/export \"99\"",
                                   "close /sys/class/gpio/export",
                                   "open /sys/class/gpio/gpio99/direction w",
                                   "write /sys/class/gpio/gpio99/direction \"high\\n\"",
                                   "close /sys/class/gpio/gpio99/direction",
                               }));
    EXPECT_EQ(board().level(99), 1);

    // Exported already: its active_low says which word is the value asked.
    for (const char* activeLow : {"0", "1"}) {
        const int fd = kernelOpen("/sys/class/gpio/gpio99/active_low", O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(kernelWrite(fd, activeLow, 1), 1);
        kernelClose(fd);
        board().clearTrace();
        EXPECT_EQ(GvnAddGPIOOutput(24, 0), 1);
        const std::string word = *activeLow == '1' ? "high" : "low";
        EXPECT_EQ(board().trace(),
                  (Lines{
                      "open /sys/class/gpio/export w",
                      "write /sys/class/gpio/export \"99\" -> EBUSY",
                      "close /sys/class/gpio/export",
                      "open /sys/class/gpio/gpio99/active_low r",
                      "read /sys/class/gpio/gpio99/active_low \"" + std::string(activeLow) + "\"",
                      "close /sys/class/gpio/gpio99/active_low",
                      "open /sys/class/gpio/gpio99/direction w",
                      "write /sys/class/gpio/gpio99/direction \"" + word + "\\n\"",
                      "close /sys/class/gpio/gpio99/direction",
                  }));
        EXPECT_EQ(board().level(99), *activeLow == '1' ? 1 : 0);
    }
}

// On the character device the value is the request's output value, and
// the config's when the line is ours already; GvnAddGPIO's direction 0
// asks for none, as before.
TEST_F(OutputLines, OutputWithAValueOnTheCharacterDevice)
{
    GvnSetGPIOInterface(GVN_GPIO_CDEV);
    install("Raspberry Pi");
    EXPECT_EQ(GvnAddGPIOOutput(11, 1), 1);
    EXPECT_EQ(traced("ioctl /dev/gpiochip0 GPIO_V2_GET_LINE_IOCTL"),
              (Lines{"ioctl /dev/gpiochip0 GPIO_V2_GET_LINE_IOCTL offsets=17 flags=OUTPUT values/1=1 "
                     "consumer=\"gorvane_tests\""}));
    EXPECT_EQ(board().level(17), 1);
    EXPECT_EQ(GvnAddGPIOOutput(11, 0), 1);
    EXPECT_EQ(traced("ioctl line:gpiochip0:17"),
              (Lines{"ioctl line:gpiochip0:17 GPIO_V2_LINE_SET_CONFIG_IOCTL flags=OUTPUT values/1=0"}));
    EXPECT_EQ(board().level(17), 0);

    board().clearTrace();
    EXPECT_EQ(GvnAddGPIO(12, 0), 1);
    EXPECT_EQ(traced("ioctl /dev/gpiochip0 GPIO_V2_GET_LINE_IOCTL"),
              (Lines{"ioctl /dev/gpiochip0 GPIO_V2_GET_LINE_IOCTL offsets=18 flags=OUTPUT "
                     "consumer=\"gorvane_tests\""}));
    GvnShutdown();
}

TEST_F(OutputLines, PinsWithoutGpioAreRefused)
{
    install("Le potato");
    for (int pin : {1, 2, 4, -1, -100, 41, 49, 51, 1000}) {
        EXPECT_EQ(GvnAddGPIO(pin, 0), 0) << pin;
        EXPECT_EQ(GvnAddGPIOOutput(pin, 1), 0) << pin;
    }
    EXPECT_TRUE(board().trace().empty());
}

TEST_F(OutputLines, PinsPastTheMapHaveNoGpio)
{
    // NanoPi M4 and Tinkerboard count 41 pins but map only 0–40.
    for (const char* name : {"NanoPi M4", "Tinkerboard"}) {
        reinstall(name);
        EXPECT_EQ(GvnAddGPIO(41, 0), 0) << name;
        EXPECT_EQ(GvnWriteGPIO(41, 1), 1) << name;
        EXPECT_EQ(board().trace(),
                  (Lines{"open /sys/class/gpio/gpio-1/value w -> ENOENT", "write fd=-1 \"1\" -> EBADF"}));
        GvnShutdown();
    }
}

// Direction 2 is an input with the pull-up on, which the library leaves to
// the gpio utility, named by its own pin numbers.
struct PullUpCase {
    const char* board;
    int pin;
    int gpio;
    const char* command;
};

std::ostream& operator<<(std::ostream& os, const PullUpCase& c) { return os << c.board << ", pin " << c.pin; }

class PullUp : public OutputLines, public ::testing::WithParamInterface<PullUpCase> {};

TEST_P(PullUp, ExportsAnInputAndRunsTheGpioUtility)
{
    const PullUpCase& c = GetParam();
    install(c.board);
    EXPECT_EQ(GvnAddGPIO(c.pin, 2), 1);
    EXPECT_EQ(board().direction(c.gpio), "in");
    EXPECT_EQ(board().commands(), Lines{c.command});
}

// Pins past the utility's table use -1, like the table's own gaps.
INSTANTIATE_TEST_SUITE_P(Pins, PullUp,
                         ::testing::Values(PullUpCase{"Raspberry Pi", 11, 17, "gpio mode 0 up"},
                                           PullUpCase{"Orange Pi Lite", 41, 4, "gpio mode -1 up"},
                                           PullUpCase{"Orange Pi Lite", 50, 363, "gpio mode -1 up"},
                                           PullUpCase{"Orange Pi Lite", 24, 67, "gpio mode 10 up"}));

// The shell the pull-up starts gets none of the library's descriptors:
// cached value files, SPI and I2C are all opened close-on-exec.
TEST_F(OutputLines, PullUpCommandInheritsNoDescriptor)
{
    install(sim::VirtualBoard::make().i2cDevice(1, 0x48));
    ASSERT_EQ(GvnInit(), 1);
    ASSERT_EQ(GvnAddGPIO(24, 0), 1);
    ASSERT_EQ(GvnWriteGPIO(24, 1), 1);
    ASSERT_EQ(GvnAddGPIO(12, 1), 1);
    board().setInput(18, 1);
    ASSERT_EQ(GvnReadGPIO(12), 1);
    const int spi = GvnOpenSPI(1, 2000000);
    const int i2c = GvnOpenI2C(1, 0x48);
    ASSERT_GE(spi, 0);
    ASSERT_GE(i2c, 0);
    ASSERT_EQ(board().openDescriptors(), 4);

    EXPECT_EQ(GvnAddGPIO(11, 2), 1);
    EXPECT_EQ(board().commands(), Lines{"gpio mode 0 up"});
    EXPECT_EQ(board().inheritedByCommands(), Lines{});
    GvnCloseSPI(spi);
    GvnCloseI2C(i2c);
}

TEST_F(OutputLines, ValueFileIsOpenedOnceAndCached)
{
    install("Le potato");
    GvnAddGPIO(24, 0);
    board().clearTrace();
    EXPECT_EQ(GvnWriteGPIO(24, 7), 1);
    EXPECT_EQ(board().level(99), 1);
    EXPECT_EQ(GvnWriteGPIO(24, 0), 1);
    EXPECT_EQ(board().level(99), 0);
    EXPECT_EQ(board().trace(), (Lines{
                                   "open /sys/class/gpio/gpio99/value w",
                                   "write /sys/class/gpio/gpio99/value \"1\"",
                                   "write /sys/class/gpio/gpio99/value \"0\"",
                               }));
    board().clearTrace();
    GvnShutdown();
    EXPECT_EQ(board().trace(), (Lines{
                                   "close /sys/class/gpio/gpio99/value",
                                   "open /sys/class/gpio/unexport w",
                                   "write /sys/class/gpio/unexport \"99\"",
                                   "close /sys/class/gpio/unexport",
                               }));
    EXPECT_FALSE(board().exported(99));
    EXPECT_EQ(board().openDescriptors(), 0);
}

TEST_F(OutputLines, WritesAreRefusedOutsideThePinCount)
{
    install("Raspberry Pi");
    for (int pin : {0, -1, 41, 50})
        EXPECT_EQ(GvnWriteGPIO(pin, 1), 0) << pin;
    EXPECT_TRUE(board().trace().empty());
    // Pin 1 is a power pin: accepted, but there is no value file to write.
    EXPECT_EQ(GvnWriteGPIO(1, 1), 1);
    EXPECT_EQ(GvnWriteGPIO(1, 1), 1);
    EXPECT_EQ(traced("open").size(), 2u);  // retried, never cached
    EXPECT_EQ(board().openDescriptors(), 0);
}

TEST_F(OutputLines, WritingAnUnexportedLineFailsQuietly)
{
    install("Raspberry Pi");
    EXPECT_EQ(GvnWriteGPIO(24, 1), 1);
    EXPECT_EQ(traced("open").back(), "open /sys/class/gpio/gpio8/value w -> ENOENT");
}

TEST_F(OutputLines, ButtonLineIsNeverReleased)
{
    install("NanoPi Duo");
    EXPECT_TRUE(board().exported(355));
    GvnRemoveGPIO(0);
    GvnShutdown();
    EXPECT_TRUE(board().exported(355));
}

TEST_F(OutputLines, ExportedButNeverWrittenLinesStayExported)
{
    install("Raspberry Pi");
    GvnAddGPIO(24, 0);
    GvnShutdown();
    EXPECT_TRUE(board().exported(8));
}

}  // namespace
