#include "ioctl_relay.h"

#include <errno.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>
#include <string.h>

namespace vboard {

static IoctlResult failed(int error)
{
    IoctlResult r;
    r.result = -error;
    return r;
}

static int boardCall(sim::VirtualBoard& board, int fd, unsigned long request, const void* arg)
{
    const int result = board.ioctl(fd, request, reinterpret_cast<unsigned long>(arg));
    return result < 0 ? -errno : result;
}

// SPI_IOC_MESSAGE(n): the records came in; their transmit buffers are read
// from the caller, and what was received written back to it.
static IoctlResult spiMessage(sim::VirtualBoard& board, int fd, unsigned long request, const void* in,
                              size_t inSize, const CallerMemory& caller)
{
    const size_t count = inSize / sizeof(spi_ioc_transfer);
    std::vector<spi_ioc_transfer> records(count);
    memcpy(records.data(), in, count * sizeof(spi_ioc_transfer));
    std::vector<std::vector<uint8_t>> tx(count), rx(count);
    uint64_t total = 0;
    for (size_t i = 0; i < count; i++) {
        total += records[i].len;
        // Past spidev's buffer the board refuses the message unread.
        const size_t length = total <= sim::kSpidevBufferSize ? records[i].len : 0;
        if (records[i].tx_buf) {
            tx[i].resize(length);
            if (caller.read(records[i].tx_buf, tx[i].data(), length))
                return failed(EFAULT);
        }
        if (records[i].rx_buf)
            rx[i].resize(length);
    }
    std::vector<spi_ioc_transfer> local = records;
    for (size_t i = 0; i < count; i++) {
        local[i].tx_buf = records[i].tx_buf ? reinterpret_cast<uintptr_t>(tx[i].data()) : 0;
        local[i].rx_buf = records[i].rx_buf ? reinterpret_cast<uintptr_t>(rx[i].data()) : 0;
    }
    IoctlResult r;
    r.result = boardCall(board, fd, request, local.data());
    if (r.result >= 0) {
        for (size_t i = 0; i < count; i++) {
            if (records[i].rx_buf && caller.write(records[i].rx_buf, rx[i].data(), rx[i].size()))
                return failed(EFAULT);
        }
    }
    return r;
}

// I2C_RDWR: the message records and their buffers from the caller; the
// buffers of read messages back to it.
static IoctlResult i2cMessages(sim::VirtualBoard& board, int fd, uint64_t arg, const CallerMemory& caller)
{
    i2c_rdwr_ioctl_data data;
    if (caller.read(arg, &data, sizeof data))
        return failed(EFAULT);
    if (data.nmsgs > I2C_RDWR_IOCTL_MAX_MSGS)
        return failed(EINVAL);
    std::vector<i2c_msg> messages(data.nmsgs);
    if (caller.read(reinterpret_cast<uintptr_t>(data.msgs), messages.data(),
                    messages.size() * sizeof(i2c_msg)))
        return failed(EFAULT);
    std::vector<i2c_msg> local = messages;
    std::vector<std::vector<uint8_t>> buffers(messages.size());
    for (size_t i = 0; i < messages.size(); i++) {
        buffers[i].resize(messages[i].len);
        if (!(messages[i].flags & I2C_M_RD) &&
            caller.read(reinterpret_cast<uintptr_t>(messages[i].buf), buffers[i].data(), messages[i].len))
            return failed(EFAULT);
        local[i].buf = buffers[i].data();
    }
    i2c_rdwr_ioctl_data localData = {local.data(), data.nmsgs};
    IoctlResult r;
    r.result = boardCall(board, fd, I2C_RDWR, &localData);
    if (r.result >= 0) {
        for (size_t i = 0; i < messages.size(); i++) {
            if ((messages[i].flags & I2C_M_RD) && caller.write(reinterpret_cast<uintptr_t>(messages[i].buf),
                                                               buffers[i].data(), buffers[i].size()))
                return failed(EFAULT);
        }
    }
    return r;
}

// I2C_SMBUS: the transaction record and as much of its data union as
// i2c-dev moves: a byte, a word or a block by the size; in for a write (and
// the calls that send before they read, and the I2C block read, which
// takes its length there), back out for a read and for the process calls,
// whose answer replaces what was sent.
static IoctlResult smbus(sim::VirtualBoard& board, int fd, uint64_t arg, const CallerMemory& caller)
{
    i2c_smbus_ioctl_data t;
    if (caller.read(arg, &t, sizeof t))
        return failed(EFAULT);
    const uint32_t size = t.size;
    const size_t datasize = size == I2C_SMBUS_BYTE_DATA || size == I2C_SMBUS_BYTE ? sizeof(__u8)
                            : size == I2C_SMBUS_WORD_DATA || size == I2C_SMBUS_PROC_CALL
                                ? sizeof(__u16)
                                : sizeof(i2c_smbus_data::block);
    const bool processCall = size == I2C_SMBUS_PROC_CALL || size == I2C_SMBUS_BLOCK_PROC_CALL;
    i2c_smbus_data data = {};
    const uint64_t where = reinterpret_cast<uintptr_t>(t.data);
    if (t.data && (processCall || size == I2C_SMBUS_I2C_BLOCK_DATA || t.read_write == I2C_SMBUS_WRITE) &&
        caller.read(where, &data, datasize))
        return failed(EFAULT);
    i2c_smbus_ioctl_data local = t;
    local.data = t.data ? &data : nullptr;
    IoctlResult r;
    r.result = boardCall(board, fd, I2C_SMBUS, &local);
    if (r.result >= 0 && t.data && (processCall || t.read_write == I2C_SMBUS_READ) &&
        caller.write(where, &data, datasize))
        return failed(EFAULT);
    return r;
}

IoctlResult relayIoctl(sim::VirtualBoard& board, int fd, unsigned long request, uint64_t arg, const void* in,
                       size_t inSize, size_t outSize, const CallerMemory& caller)
{
    if (_IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 && _IOC_DIR(request) == _IOC_WRITE)
        return spiMessage(board, fd, request, in, inSize, caller);
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE: {
        IoctlResult r;
        r.result = boardCall(board, fd, request, reinterpret_cast<const void*>(static_cast<uintptr_t>(arg)));
        return r;
    }
    case I2C_FUNCS: {
        unsigned long functions = 0;
        IoctlResult r;
        r.result = boardCall(board, fd, request, &functions);
        if (r.result >= 0 && caller.write(arg, &functions, sizeof functions))
            return failed(EFAULT);
        return r;
    }
    case I2C_RDWR: return i2cMessages(board, fd, arg, caller);
    case I2C_SMBUS: return smbus(board, fd, arg, caller);
    case SPI_IOC_RD_MODE:
    case SPI_IOC_WR_MODE:
    case SPI_IOC_RD_MODE32:
    case SPI_IOC_WR_MODE32:
    case SPI_IOC_RD_LSB_FIRST:
    case SPI_IOC_WR_LSB_FIRST:
    case SPI_IOC_RD_BITS_PER_WORD:
    case SPI_IOC_WR_BITS_PER_WORD:
    case SPI_IOC_RD_MAX_SPEED_HZ:
    case SPI_IOC_WR_MAX_SPEED_HZ: break;
    default: {
        // Not one the board takes: it answers ENOTTY, naming the argument
        // as the caller gave it.
        IoctlResult r;
        r.result = boardCall(board, fd, request, reinterpret_cast<const void*>(static_cast<uintptr_t>(arg)));
        return r;
    }
    }
    // The set-up requests encode their value's size: its bytes came in, and
    // the board's answer goes out.
    std::vector<uint8_t> buffer(inSize > outSize ? inSize : outSize);
    if (inSize)
        memcpy(buffer.data(), in, inSize);
    IoctlResult r;
    r.result = boardCall(board, fd, request, buffer.data());
    if (r.result >= 0)
        r.reply.assign(buffer.begin(), buffer.begin() + static_cast<long>(outSize));
    return r;
}

}  // namespace vboard
