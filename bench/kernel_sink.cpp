// The kernel boundary bound to a sink: every call succeeds at once and does
// nothing, so what a benchmark measures is the program's own work.
//
// open hands out one fixed descriptor, writes and reads report the whole
// count, ioctl reports the transfer length (as spidev does) and the clock
// stands still. The one read the scroller makes, /run/machine.id, is given
// a board name from the table so that maxInit identifies a board.
#include <errno.h>
#include <linux/spi/spidev.h>
#include <string.h>

#include "gorvane_boards.h"
#include "kernel.h"

static const int kSinkDescriptor = 3;
static const int kSinkBoard = 2;  // Raspberry Pi: pin 24 is GPIO 8

int kernelOpen(const char*, int) { return kSinkDescriptor; }
int kernelClose(int) { return 0; }
// No directory: the table's numbers as they are.
ssize_t kernelListDirectory(const char*, char*, size_t)
{
    errno = ENOENT;
    return -1;
}

ssize_t kernelRead(int, void* buf, size_t count)
{
    const char* name = gvn::boardName(kSinkBoard);
    size_t n = strlen(name);
    if (n > count)
        n = count;
    memcpy(buf, name, n);
    return static_cast<ssize_t>(n);
}

ssize_t kernelWrite(int, const void*, size_t count) { return static_cast<ssize_t>(count); }
off_t kernelLseek(int, off_t offset, int) { return offset; }

int kernelIoctl(int, unsigned long request, unsigned long arg)
{
    if (request == SPI_IOC_MESSAGE(1))
        return static_cast<int>(reinterpret_cast<const spi_ioc_transfer*>(arg)->len);
    return 0;
}

int kernelPoll(struct pollfd*, nfds_t, int) { return 0; }
int kernelSystem(const char*) { return 0; }

int kernelClockMonotonic(struct timespec* ts)
{
    ts->tv_sec = 1;
    ts->tv_nsec = 0;
    return 0;
}

int kernelUsleep(unsigned int) { return 0; }
int kernelStartThread(void* (*)(void*), void*) { return 0; }
