// The SPI functions of the board library against the virtual board's
// spidev devices.
#include <gtest/gtest.h>

#include <errno.h>

#include <string>
#include <vector>

#include "board_fixture.h"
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
