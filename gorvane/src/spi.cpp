// SPI through spidev: one shared transfer record for every descriptor.
#include <errno.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "gorvane.h"
#include "gorvane_internal.h"
#include "kernel.h"

namespace gvn {

static struct spi_ioc_transfer xfer;

static int transfer(int fd, const unsigned char* tx, unsigned char* rx, int count)
{
    xfer.tx_buf = reinterpret_cast<uintptr_t>(tx);
    xfer.rx_buf = reinterpret_cast<uintptr_t>(rx);
    xfer.len = static_cast<uint32_t>(count);
    return kernelIoctl(fd, SPI_IOC_MESSAGE(1), reinterpret_cast<unsigned long>(&xfer));
}

}  // namespace gvn

using namespace gvn;

int GvnOpenSPI(int bus, int speedHz)
{
    char path[64];
    snprintf(path, sizeof path, "/dev/spidev%d.1", bus);
    return GvnOpenSPIDevice(path, speedHz);
}

int GvnOpenSPIDevice(const char* path, int speedHz)
{
    if (path == nullptr) {
        errno = EINVAL;
        report("Failed to open the SPI bus\n");
        return -1;
    }
    int fd = openFile(path, O_RDWR);
    const int openError = errno;

    // Mode and speed are requested even when the open failed, so a missing
    // device reports all three lines.
    uint8_t mode = SPI_MODE_0;
    if (kernelIoctl(fd, SPI_IOC_WR_MODE, reinterpret_cast<unsigned long>(&mode)) < 0)
        report("Error setting SPI mode\n");
    uint32_t speed = static_cast<uint32_t>(speedHz);
    if (kernelIoctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, reinterpret_cast<unsigned long>(&speed)) < 0)
        report("Error setting SPI speed\n");

    memset(&xfer, 0, sizeof xfer);
    xfer.speed_hz = speed;
    xfer.bits_per_word = 8;

    if (fd < 0) {
        report("Failed to open the SPI bus\n");
        errno = openError;  // why the open failed, not the requests after it
        return -1;
    }
    return fd;
}

int GvnWriteSPI(int fd, const unsigned char* tx, int count) { return transfer(fd, tx, nullptr, count); }

int GvnReadSPI(int fd, unsigned char* rx, int count) { return transfer(fd, nullptr, rx, count); }

int GvnReadWriteSPI(int fd, const unsigned char* tx, unsigned char* rx, int count)
{
    return transfer(fd, tx, rx, count);
}

void GvnCloseSPI(int fd) { kernelClose(fd); }
