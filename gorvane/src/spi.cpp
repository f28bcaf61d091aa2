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
    // O_NOCTTY: a path that names a terminal must not become the
    // program's controlling terminal by this open.
    int fd = openFile(path, O_RDWR | O_NOCTTY);
    int error = fd < 0 ? errno : 0;

    // Mode and speed are requested even when the open failed, so a missing
    // device reports all three lines.
    uint8_t mode = SPI_MODE_0;
    if (kernelIoctl(fd, SPI_IOC_WR_MODE, reinterpret_cast<unsigned long>(&mode)) < 0) {
        error = error != 0 ? error : errno;
        report("Error setting SPI mode\n");
    }
    uint32_t speed = static_cast<uint32_t>(speedHz);
    if (kernelIoctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, reinterpret_cast<unsigned long>(&speed)) < 0) {
        error = error != 0 ? error : errno;
        report("Error setting SPI speed\n");
    }

    memset(&xfer, 0, sizeof xfer);
    xfer.speed_hz = speed;
    xfer.bits_per_word = 8;

    // A device that refuses mode 0 or the clock (no spidev at all, such as
    // /dev/null or a terminal, answers ENOTTY) would carry no transfer as
    // asked: it is given back as if it had not opened.
    if (error != 0) {
        if (fd >= 0)
            kernelClose(fd);
        report("Failed to open the SPI bus\n");
        errno = error;  // the first refusal's reason, not what came after it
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
