// I2C through i2c-dev: a descriptor talks to the one device address chosen
// when it was opened; registers are read and written as plain messages.
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <stdio.h>
#include <string.h>

#include "gorvane.h"
#include "gorvane_internal.h"
#include "kernel.h"

using namespace gvn;

// The register byte and up to 2047 data bytes: the longest message sent.
static const int kI2CMessageSize = 2048;

int GvnOpenI2C(int bus, int address)
{
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c-%d", bus);
    int fd = openFile(path, O_RDWR);
    if (fd < 0) {
        report("Failed to open the i2c bus\n");
        return -1;
    }
    if (kernelIoctl(fd, I2C_SLAVE, static_cast<unsigned long>(address)) < 0) {
        // The caller gets no descriptor, so none may stay open; errno keeps
        // the reason the address was refused.
        int error = errno;
        report("Failed to acquire bus access or talk to slave\n");
        kernelClose(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int GvnReadI2C(int fd, unsigned char reg, unsigned char* buf, int length)
{
    if (length < 0) {
        errno = EINVAL;
        return -1;
    }
    // Two transfers: the register pointer first, then the data from there.
    int written = static_cast<int>(kernelWrite(fd, &reg, 1));
    if (written != 1)
        return written;
    return static_cast<int>(kernelRead(fd, buf, static_cast<size_t>(length)));
}

int GvnWriteI2C(int fd, unsigned char reg, const unsigned char* data, int length)
{
    if (length < 0 || length > kI2CMessageSize - 1) {
        errno = EINVAL;
        return -1;
    }
    unsigned char message[kI2CMessageSize];
    message[0] = reg;
    if (length > 0)
        memcpy(message + 1, data, static_cast<size_t>(length));
    return static_cast<int>(kernelWrite(fd, message, static_cast<size_t>(length) + 1));
}

void GvnCloseI2C(int fd) { kernelClose(fd); }

int GvnProbeI2C(int bus, int address)
{
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c-%d", bus);
    int fd = openFile(path, O_RDWR);
    if (fd < 0)
        return -2;
    int found = -2;
    if (kernelIoctl(fd, I2C_SLAVE, static_cast<unsigned long>(address)) < 0) {
        found = errno == EBUSY ? -1 : -2;
    } else {
        unsigned char byte;
        found = kernelRead(fd, &byte, 1) == 1 ? 1 : 0;
    }
    kernelClose(fd);
    return found;
}
