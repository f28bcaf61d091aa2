#include "spidev_node.h"

#include <errno.h>
#include <linux/spi/spidev.h>
#include <string.h>

#include "trace_format.h"

namespace sim {

SpidevNode::SpidevNode(const std::string& path, Max7219Chain& chain) : path_(path), chain_(chain) {}

int SpidevNode::open(const std::string&, int, std::unique_ptr<NodeState>*) { return 0; }

// Half-duplex read: zeros clocked in while the chain shifts zeros.
ssize_t SpidevNode::read(OpenFile&, void* buf, size_t count)
{
    const size_t n = count > kSpidevBufferSize ? kSpidevBufferSize : count;
    for (size_t i = 0; i < n; i++)
        chain_.shiftIn(0);
    memset(buf, 0, n);
    return static_cast<ssize_t>(n);
}

int SpidevNode::write(OpenFile&, const uint8_t* data, size_t count)
{
    if (count > kSpidevBufferSize)
        return EMSGSIZE;
    for (size_t i = 0; i < count; i++)
        chain_.shiftIn(data[i]);
    return 0;
}

int SpidevNode::transfer(const OpenFile& f, unsigned long arg, std::string* line)
{
    const spi_ioc_transfer* t = reinterpret_cast<const spi_ioc_transfer*>(arg);
    const uint8_t* tx = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(t->tx_buf));
    uint8_t* rx = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(t->rx_buf));
    const uint32_t length = t->len;

    const size_t txShown = length <= kSpidevBufferSize ? length : 0;
    int error = 0;
    if (length > kSpidevBufferSize)
        error = EMSGSIZE;
    else if (t->bits_per_word != 0 && t->bits_per_word != 8)
        error = EINVAL;
    if (error != 0) {
        *line = spiTransferLine(f.path, *t, txShown, nullptr);
        return -error;
    }
    for (uint32_t i = 0; i < length; i++) {
        chain_.shiftIn(tx ? tx[i] : 0);
        if (rx)
            rx[i] = 0;
    }
    *line = spiTransferLine(f.path, *t, txShown, rx);
    return static_cast<int>(length);
}

int SpidevNode::ioctl(OpenFile& f, unsigned long request, unsigned long arg, std::string* line)
{
    if (request == SPI_IOC_MESSAGE(1))
        return transfer(f, arg, line);
    if (request == SPI_IOC_WR_MODE)
        mode_ = *reinterpret_cast<const uint8_t*>(arg);
    else if (request == SPI_IOC_WR_MAX_SPEED_HZ)
        speed_ = *reinterpret_cast<const uint32_t*>(arg);
    else
        return -ENOTTY;
    return 0;
}

}  // namespace sim
