// Board identification, the pin maps, exporting, driving and releasing
// output lines, and SPI set-up, checked at the virtual kernel.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "board_fixture.h"
#include "gorvane.h"

using test::BoardTest;
using test::resetLibrary;

namespace {

struct BoardCase {
    const char* name;     // table name without its newline
    const char* fileText; // what /run/machine.id holds for it
    int pin24;            // GPIO of header pin 24, -1 for none
    int button;           // GPIO of the button, -1 for none
    int pin3;             // GPIO of header pin 3, -1 for none
};

const BoardCase kBoards[] = {
    {"Le potato", "Le potato\n", 99, -1, 5},
    {"Banana Pi M2 Zero", "Banana Pi M2 Zero\n", 67, 355, 12},
    {"Raspberry Pi", "Raspberry Pi", 8, -1, 2},
    {"Orange Pi Zero Plus", "Orange Pi Zero Plus\n", 13, -1, 12},
    {"Orange Pi Zero Plus 2", "Orange Pi Zero Plus 2\n", 13, -1, 12},
    {"Orange Pi Zero", "Orange Pi Zero\n", 13, -1, 12},
    {"Orange Pi Zero 2", "Orange Pi Zero 2\n", 233, -1, 229},
    {"Orange Pi Lite", "Orange Pi Lite\n", 67, 355, 12},
    {"Orange Pi One", "Orange Pi One\n", 67, 355, 12},
    {"NanoPi Duo", "NanoPi Duo\n", -1, 355, 4},
    {"NanoPi 2", "NanoPi 2\n", 94, 0, 99},
    {"Nanopi K2", "Nanopi K2\n", 219, 3, 205},
    {"NanoPi Neo", "NanoPi Neo\n", 67, -1, 12},
    {"NanoPi Air", "NanoPi Air\n", 67, -1, 12},
    {"NanoPi Neo 2", "NanoPi Neo 2\n", 67, -1, 12},
    {"NanoPi M4", "NanoPi M4\n", -1, -1, -1},
    {"Tinkerboard", "Tinkerboard\n", 255, -1, 252},
};

class EveryBoard : public BoardTest, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(EveryBoard, IdentifiedFromItsFileAndMapped)
{
    const BoardCase& c = GetParam();
    install(sim::VirtualBoard::make().board(c.name));
    ASSERT_EQ(GvnInit(), 1);
    // The second traced operation is expected to be the read of the machine id file. The trace
    // shows its bytes escaped, so "Le potato\n" appears with a literal backslash-n, while
    // "Raspberry Pi", which has no newline, appears as is.
    EXPECT_EQ(board().trace()[1], std::string("read /run/machine.id \"") +
                                      (std::string(c.fileText).back() == '\n'
                                           ? std::string(c.name) + "\\n"
                                           : std::string(c.name)) + "\"");
    // The button is exported as an input on identification, if there is one.
    if (c.button >= 0) {
        EXPECT_EQ(board().direction(c.button), "in");
    } else {
        // traced returns the trace entries that start with its argument. On a board without a
        // button, GvnInit never opens the export file.
        EXPECT_TRUE(traced("open /sys/class/gpio/export").empty());
    }

    // Mode 0 exports the pin as an output and mode 1 as an input. The call returns 1 only when the
    // board's map gives the pin a GPIO, so NanoPi Duo and NanoPi M4 refuse pin 24.
    EXPECT_EQ(GvnAddGPIO(24, 0), c.pin24 >= 0 ? 1 : 0);
    if (c.pin24 >= 0) {
        EXPECT_EQ(board().direction(c.pin24), "out");
    }
    EXPECT_EQ(GvnAddGPIO(3, 1), c.pin3 >= 0 ? 1 : 0);
    if (c.pin3 >= 0) {
        EXPECT_EQ(board().direction(c.pin3), "in");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EveryBoard, ::testing::ValuesIn(kBoards));

// GvnInitBoard takes the name directly rather than reading /run/machine.id. It compares the whole
// string against each table name, including case and any trailing newline.
TEST_F(BoardTest, NamesMatchByteForByte)
{
    install(sim::VirtualBoard::make());
    testing::internal::CaptureStderr();
    EXPECT_EQ(GvnInitBoard("Raspberry Pi"), 1);
    EXPECT_EQ(GvnInitBoard("Raspberry Pi\n"), 0);
    EXPECT_EQ(GvnInitBoard("Le potato"), 0);  // its entry ends with a newline
    EXPECT_EQ(GvnInitBoard("Le potato\n"), 1);
    EXPECT_EQ(GvnInitBoard("le potato\n"), 0);
    EXPECT_EQ(GvnInitBoard(""), 0);
    // A name longer than the buffer is compared by its first 255 bytes only.
    EXPECT_EQ(GvnInitBoard((std::string("Raspberry Pi") + std::string(300, 'x')).c_str()), 0);
    // Each of the five failed identifications prints the same line, and the two successes print
    // nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unrecognized board type, aborting...\nUnrecognized board type, aborting...\n"
                  "Unrecognized board type, aborting...\nUnrecognized board type, aborting...\n"
                  "Unrecognized board type, aborting...\n");
    // Refused while unidentified.
    EXPECT_EQ(GvnAddGPIO(24, 0), 0);
    EXPECT_EQ(GvnWriteGPIO(24, 1), 0);
    // Identifying by name reads no file, neither board used above has a button to export, and the
    // refused calls stop before touching sysfs, so the trace stays empty.
    EXPECT_TRUE(board().trace().empty());
}

TEST_F(BoardTest, BoardFileWithoutNewlineIsNotLePotato)
{
    // machineId overrides the file's text. Without the newline the bytes match no table entry,
    // even though the board is set up as Le potato.
    install(sim::VirtualBoard::make().board("Le potato").machineId("Le potato"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(GvnInit(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unrecognized board type, aborting...\n");
}

TEST_F(BoardTest, ExportWritesTheGpioNumberAndDirection)
{
    install(sim::VirtualBoard::make().board("Le potato"));
    ASSERT_EQ(GvnInit(), 1);
    board().clearTrace();
    EXPECT_EQ(GvnAddGPIO(24, 0), 1);
    // The export file gets the GPIO number with no newline. The direction file gets "out" followed
    // by a newline. Each file is opened, written and closed in turn.
    EXPECT_EQ(board().trace(), (std::vector<std::string>{
                                   "open /sys/class/gpio/export w",
                                   "write /sys/class/gpio/export \"99\"",
                                   "close /sys/class/gpio/export",
                                   "open /sys/class/gpio/gpio99/direction w",
                                   "write /sys/class/gpio/gpio99/direction \"out\\n\"",
                                   "close /sys/class/gpio/gpio99/direction",
                               }));
    // Exporting again fails in the kernel, which the library does not see.
    EXPECT_EQ(GvnAddGPIO(24, 0), 1);
    // The virtual kernel refuses a second export of GPIO 99, and the trace records this as a "->
    // EBUSY" suffix, yet GvnAddGPIO still returns 1.
    EXPECT_EQ(traced("write /sys/class/gpio/export").back(), "write /sys/class/gpio/export \"99\" -> EBUSY");
}

TEST_F(BoardTest, PinsWithoutGpioAreRefused)
{
    install(sim::VirtualBoard::make().board("Le potato"));
    ASSERT_EQ(GvnInit(), 1);
    board().clearTrace();
    // On Le potato, pins 1, 2 and 4 map to no GPIO. Pins 41 and 1000 are past the 40 pins. Pins 49
    // and 51 are not the IR pin 50, which this board does have.
    for (int pin : {1, 2, 4, -1, -100, 41, 49, 51, 1000})
        EXPECT_EQ(GvnAddGPIO(pin, 0), 0) << pin;
    // Every refusal happens before any file is opened.
    EXPECT_TRUE(board().trace().empty());
}

TEST_F(BoardTest, PinsPastTheMapHaveNoGpio)
{
    // NanoPi M4 and Tinkerboard count 41 pins but map only 0–40.
    for (const char* name : {"NanoPi M4", "Tinkerboard"}) {
        // reinstall swaps in a fresh virtual board. The GvnShutdown at the end of each pass
        // releases whatever the previous pass cached.
        reinstall(sim::VirtualBoard::make().board(name));
        ASSERT_EQ(GvnInit(), 1);
        board().clearTrace();
        EXPECT_EQ(GvnAddGPIO(41, 0), 0) << name;
        // GvnWriteGPIO checks the pin only against the pin count of 41. The map lookup past its
        // end gives GPIO -1, the open of gpio-1 fails, and the write then goes to descriptor -1.
        // The call still reports 1.
        EXPECT_EQ(GvnWriteGPIO(41, 1), 1) << name;
        EXPECT_EQ(board().trace(), (std::vector<std::string>{"open /sys/class/gpio/gpio-1/value w -> ENOENT",
                                                             "write fd=-1 \"1\" -> EBADF"}));
        GvnShutdown();
    }
}

TEST_F(BoardTest, IrLineOnlyOnBoardsThatHaveOne)
{
    // On Orange Pi Lite, pin 50 is the IR line on GPIO 363, and mode 1 exports it as an input.
    install(sim::VirtualBoard::make().board("Orange Pi Lite"));
    ASSERT_EQ(GvnInit(), 1);
    EXPECT_EQ(GvnAddGPIO(50, 1), 1);
    EXPECT_EQ(board().direction(363), "in");

    reinstall(sim::VirtualBoard::make().board("Orange Pi One"));  // same pin map
    ASSERT_EQ(GvnInit(), 1);
    board().clearTrace();
    // Orange Pi One shares the Lite's map but has no IR line, so pin 50 is refused before any file
    // is touched.
    EXPECT_EQ(GvnAddGPIO(50, 1), 0);
    EXPECT_TRUE(board().trace().empty());
}

TEST_F(BoardTest, PullUpRunsTheGpioUtility)
{
    install(sim::VirtualBoard::make());
    ASSERT_EQ(GvnInit(), 1);
    // Mode 2 exports the pin as an input and also runs the gpio utility to set a pull-up. On
    // Raspberry Pi, pin 11 is GPIO 17.
    EXPECT_EQ(GvnAddGPIO(11, 2), 1);
    EXPECT_EQ(board().direction(17), "in");

    // Pins past the utility's table use -1, like the table's own gaps.
    reinstall(sim::VirtualBoard::make().board("Orange Pi Lite"));
    ASSERT_EQ(GvnInit(), 1);
    EXPECT_EQ(GvnAddGPIO(41, 2), 1);
    EXPECT_EQ(GvnAddGPIO(50, 2), 1);
    EXPECT_EQ(GvnAddGPIO(24, 2), 1);
    // The utility's own numbering differs from the GPIO numbers: pin 24 becomes 10. Pins 41 and 50
    // lie past its table and get -1, yet each call still returns 1.
    EXPECT_EQ(board().commands(), (std::vector<std::string>{"gpio mode -1 up", "gpio mode -1 up", "gpio mode 10 up"}));
}

TEST_F(BoardTest, PullUpCommandText)
{
    install(sim::VirtualBoard::make());
    ASSERT_EQ(GvnInit(), 1);
    GvnAddGPIO(11, 2);
    // commands() records the shell commands run. Raspberry Pi pin 11 is utility number 0, while
    // its GPIO is 17.
    EXPECT_EQ(board().commands(), (std::vector<std::string>{"gpio mode 0 up"}));
}

TEST_F(BoardTest, OutputValueFileIsOpenedOnceAndCached)
{
    install(sim::VirtualBoard::make().board("Le potato"));
    ASSERT_EQ(GvnInit(), 1);
    GvnAddGPIO(24, 0);
    board().clearTrace();
    // Any nonzero value is written as "1", so 7 sets the level high. The first write opens the
    // value file for writing and caches the descriptor, and later writes reuse it.
    EXPECT_EQ(GvnWriteGPIO(24, 7), 1);
    EXPECT_EQ(board().level(99), 1);
    EXPECT_EQ(GvnWriteGPIO(24, 0), 1);
    EXPECT_EQ(board().level(99), 0);
    EXPECT_EQ(board().trace(), (std::vector<std::string>{
                                   "open /sys/class/gpio/gpio99/value w",
                                   "write /sys/class/gpio/gpio99/value \"1\"",
                                   "write /sys/class/gpio/gpio99/value \"0\"",
                               }));
    board().clearTrace();
    GvnShutdown();
    // Shutdown closes each cached value descriptor and then unexports its GPIO, leaving no
    // descriptor open.
    EXPECT_EQ(board().trace(), (std::vector<std::string>{
                                   "close /sys/class/gpio/gpio99/value",
                                   "open /sys/class/gpio/unexport w",
                                   "write /sys/class/gpio/unexport \"99\"",
                                   "close /sys/class/gpio/unexport",
                               }));
    EXPECT_FALSE(board().exported(99));
    EXPECT_EQ(board().openDescriptors(), 0);
}

TEST_F(BoardTest, WritesAreRefusedOutsideThePinCount)
{
    install(sim::VirtualBoard::make());
    ASSERT_EQ(GvnInit(), 1);
    board().clearTrace();
    for (int pin : {0, -1, 41, 50})
        EXPECT_EQ(GvnWriteGPIO(pin, 1), 0) << pin;
    EXPECT_TRUE(board().trace().empty());
    // Pin 1 is a power pin: accepted, but there is no value file to write.
    EXPECT_EQ(GvnWriteGPIO(1, 1), 1);
    EXPECT_EQ(GvnWriteGPIO(1, 1), 1);
    // The failed open leaves nothing cached, so each write to a pin without a GPIO opens again.
    EXPECT_EQ(traced("open").size(), 2u);  // retried, never cached
    EXPECT_EQ(board().openDescriptors(), 0);
}

TEST_F(BoardTest, WritingAnUnexportedLineFailsQuietly)
{
    install(sim::VirtualBoard::make());
    ASSERT_EQ(GvnInit(), 1);
    // Writing does not require GvnAddGPIO first. Since GPIO 8 was never exported its value file is
    // absent, but the call still returns 1.
    EXPECT_EQ(GvnWriteGPIO(24, 1), 1);
    EXPECT_EQ(traced("open").back(), "open /sys/class/gpio/gpio8/value w -> ENOENT");
}

TEST_F(BoardTest, ButtonLineIsNeverReleased)
{
    install(sim::VirtualBoard::make().board("NanoPi Duo"));
    ASSERT_EQ(GvnInit(), 1);
    EXPECT_TRUE(board().exported(355));
    // Pin 0 names the button. Neither GvnRemoveGPIO nor GvnShutdown unexports GPIO 355, which
    // GvnInit exported.
    GvnRemoveGPIO(0);
    GvnShutdown();
    EXPECT_TRUE(board().exported(355));
}

TEST_F(BoardTest, ExportedButNeverWrittenLinesStayExported)
{
    install(sim::VirtualBoard::make());
    ASSERT_EQ(GvnInit(), 1);
    GvnAddGPIO(24, 0);
    GvnShutdown();
    // Shutdown releases only lines holding a cached value descriptor, and GvnAddGPIO alone caches
    // none.
    EXPECT_TRUE(board().exported(8));
}

TEST_F(BoardTest, IdentifyingAgainReleasesCachedLines)
{
    install(sim::VirtualBoard::make().board("Le potato"));
    ASSERT_EQ(GvnInit(), 1);
    GvnAddGPIO(24, 0);
    GvnWriteGPIO(24, 1);
    ASSERT_EQ(board().openDescriptors(), 1);
    // A new identification closes the cached descriptors and unexports their lines before looking
    // up the name.
    EXPECT_EQ(GvnInitBoard("Le potato\n"), 1);
    EXPECT_EQ(board().openDescriptors(), 0);
    EXPECT_FALSE(board().exported(99));

    // A failed identification releases them too.
    GvnAddGPIO(24, 0);
    GvnWriteGPIO(24, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(GvnInitBoard("nothing"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(board().openDescriptors(), 0);
    EXPECT_FALSE(board().exported(99));
}

TEST_F(BoardTest, OpenSpiSetsModeSpeedAndTheTransferRecord)
{
    install(sim::VirtualBoard::make());
    // Bus 1 opens /dev/spidev1.1 read-write and sets mode 0 and the given speed. The open
    // descriptor is returned for the transfer calls.
    int fd = GvnOpenSPI(1, 2000000);
    ASSERT_GE(fd, 0);
    const unsigned char bytes[3] = {0x01, 0xAB, 0xFF};
    unsigned char received[3] = {9, 9, 9};
    EXPECT_EQ(GvnWriteSPI(fd, bytes, 3), 3);
    EXPECT_EQ(GvnReadSPI(fd, received, 2), 2);
    EXPECT_EQ(GvnReadWriteSPI(fd, bytes, received, 3), 3);
    GvnCloseSPI(fd);
    // Each transfer carries the speed from GvnOpenSPI and 8-bit words. A write has no receive
    // buffer, a read no transmit buffer, and a read-write has both, of the same length.
    EXPECT_EQ(board().trace(), (std::vector<std::string>{
                                   "open /dev/spidev1.1 rw",
                                   "ioctl /dev/spidev1.1 SPI_IOC_WR_MODE 0",
                                   "ioctl /dev/spidev1.1 SPI_IOC_WR_MAX_SPEED_HZ 2000000",
                                   "spi /dev/spidev1.1 tx=01ABFF rx=- speed=2000000 bits=8",
                                   "spi /dev/spidev1.1 tx=- rx=0000 speed=2000000 bits=8",
                                   "spi /dev/spidev1.1 tx=01ABFF rx=000000 speed=2000000 bits=8",
                                   "close /dev/spidev1.1",
                               }));
    // The virtual device answers with zero bytes, replacing the 9 placed there beforehand.
    EXPECT_EQ(received[0], 0);
    EXPECT_EQ(board().openDescriptors(), 0);
}

TEST_F(BoardTest, MissingSpiDeviceReportsThreeLines)
{
    install(sim::VirtualBoard::make().noSpi());
    testing::internal::CaptureStderr();
    EXPECT_EQ(GvnOpenSPI(1, 1000000), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error setting SPI mode\nError setting SPI speed\nFailed to open the SPI bus\n");
    // The open failure does not stop set-up: both ioctls still run on descriptor -1. Each step
    // prints its own message and the call returns -1.
    EXPECT_EQ(board().trace(), (std::vector<std::string>{
                                   "open /dev/spidev1.1 rw -> ENOENT",
                                   "ioctl fd=-1 SPI_IOC_WR_MODE 0 -> EBADF",
                                   "ioctl fd=-1 SPI_IOC_WR_MAX_SPEED_HZ 1000000 -> EBADF",
                               }));
    // Other buses do not exist on this board.
    testing::internal::CaptureStderr();
    // Bus 0 opens a different device node, which this virtual board also lacks.
    EXPECT_EQ(GvnOpenSPI(0, 1000000), -1);
    testing::internal::GetCapturedStderr();
}

}  // namespace
