// The SPI functions of the board library against the virtual board's
// spidev devices.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "fault_plan.h"
#include "gorvane.h"

namespace {

using Lines = std::vector<std::string>;

class Spi : public test::BoardTest {};

TEST_F(Spi, OpenSetsModeSpeedAndTheTransferRecord)
{
    install(sim::VirtualBoard::make());
    int fd = GvnOpenSPI(1, 2000000);
    ASSERT_GE(fd, 0);
    const unsigned char bytes[3] = {0x01, 0xAB, 0xFF};
    unsigned char received[3] = {9, 9, 9};
    EXPECT_EQ(GvnWriteSPI(fd, bytes, 3), 3);
    EXPECT_EQ(GvnReadSPI(fd, received, 2), 2);
    EXPECT_EQ(GvnReadWriteSPI(fd, bytes, received, 3), 3);
    GvnCloseSPI(fd);
    EXPECT_EQ(board().trace(), (Lines{
                                   "open /dev/spidev1.1 rw",
                                   "ioctl /dev/spidev1.1 SPI_IOC_WR_MODE 0",
                                   "ioctl /dev/spidev1.1 SPI_IOC_WR_MAX_SPEED_HZ 2000000",
                                   "spi /dev/spidev1.1 tx=01ABFF rx=- speed=2000000 bits=8",
                                   "spi /dev/spidev1.1 tx=- rx=0000 speed=2000000 bits=8",
                                   "spi /dev/spidev1.1 tx=01ABFF rx=000000 speed=2000000 bits=8",
                                   "close /dev/spidev1.1",
                               }));
    EXPECT_EQ(received[0], 0);
    EXPECT_EQ(board().openDescriptors(), 0);
}

TEST_F(Spi, MissingDeviceReportsThreeLines)
{
    install(sim::VirtualBoard::make().noSpi());
    int fd = 0;
    int error = 0;
    EXPECT_EQ(test::stderrOf([&] {
                  fd = GvnOpenSPI(1, 1000000);
                  error = errno;
              }),
              "Error setting SPI mode\nError setting SPI speed\nFailed to open the SPI bus\n");
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, ENOENT);  // the open's reason, not the requests' after it
    EXPECT_EQ(board().trace(), (Lines{
                                   "open /dev/spidev1.1 rw -> ENOENT",
                                   "ioctl fd=-1 SPI_IOC_WR_MODE 0 -> EBADF",
                                   "ioctl fd=-1 SPI_IOC_WR_MAX_SPEED_HZ 1000000 -> EBADF",
                               }));
    // Other buses do not exist on this board.
    test::stderrOf([&] { fd = GvnOpenSPI(0, 1000000); });
    EXPECT_EQ(fd, -1);
}

// A device that opens but refuses the mode or the clock takes no transfer
// as asked (one that is no spidev device, such as /dev/null or a terminal,
// answers ENOTTY to both): it is closed again and the open fails, with the
// first refusal's reason.
struct RefusalCase {
    const char* name;
    int modeError;  // 0: the request is taken
    int speedError;
    const char* lines;
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }

class SpiRefusal : public test::BoardTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SpiRefusal, DeviceIsClosedAndTheOpenFails)
{
    const RefusalCase& c = GetParam();
    install(sim::VirtualBoard::make());
    sim::FaultPlan plan;
    long ioctls = 0;
    if (c.modeError != 0)
        plan.fail(sim::Call::Ioctl, ioctls, c.modeError);
    ioctls++;
    if (c.speedError != 0)
        plan.fail(sim::Call::Ioctl, ioctls, c.speedError);
    int fd = 0;
    int error = 0;
    EXPECT_EQ(test::stderrOf([&] {
                  fd = GvnOpenSPI(1, 2000000);
                  error = errno;
              }),
              c.lines);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, c.modeError != 0 ? c.modeError : c.speedError);
    const auto outcome = [](int e) {
        return e == 0 ? std::string() : std::string(" -> ") + strerrorname_np(e);
    };
    EXPECT_EQ(board().trace(),
              (Lines{
                  "open /dev/spidev1.1 rw",
                  "ioctl /dev/spidev1.1 SPI_IOC_WR_MODE 0" + outcome(c.modeError),
                  "ioctl /dev/spidev1.1 SPI_IOC_WR_MAX_SPEED_HZ 2000000" + outcome(c.speedError),
                  "close /dev/spidev1.1",
              }));
    EXPECT_EQ(board().openDescriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SpiRefusal,
    ::testing::Values(
        RefusalCase{"NoSpidevAtAll", ENOTTY, ENOTTY,
                    "Error setting SPI mode\nError setting SPI speed\nFailed to open the SPI bus\n"},
        RefusalCase{"ModeRefused", EINVAL, 0, "Error setting SPI mode\nFailed to open the SPI bus\n"},
        RefusalCase{"SpeedRefused", 0, EINVAL, "Error setting SPI speed\nFailed to open the SPI bus\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A device named by its path is opened, set up and reported on exactly as
// a bus number's; a null path is refused before any kernel call.
TEST_F(Spi, DeviceByPathAsByBus)
{
    install(sim::VirtualBoard::make());
    const int byBus = GvnOpenSPI(1, 2000000);
    GvnCloseSPI(byBus);
    const Lines busTrace = board().trace();
    board().clearTrace();
    const int byPath = GvnOpenSPIDevice("/dev/spidev1.1", 2000000);
    GvnCloseSPI(byPath);
    EXPECT_GE(byPath, 0);
    EXPECT_EQ(board().trace(), busTrace);

    reinstall(sim::VirtualBoard::make().chainOn("/dev/spidev0.0"));
    const int fd = GvnOpenSPIDevice("/dev/spidev0.0", 1000000);
    ASSERT_GE(fd, 0);
    const unsigned char bytes[2] = {0x0C, 0x01};
    EXPECT_EQ(GvnWriteSPI(fd, bytes, 2), 2);
    GvnCloseSPI(fd);
    EXPECT_EQ(traced("spi "), Lines{"spi /dev/spidev0.0 tx=0C01 rx=- speed=1000000 bits=8"});

    board().clearTrace();
    int refused = 0;
    EXPECT_EQ(test::stderrOf([&] { refused = GvnOpenSPIDevice(nullptr, 1000000); }),
              "Failed to open the SPI bus\n");
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(board().trace(), Lines{});
}

}  // namespace
