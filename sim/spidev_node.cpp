#include "spidev_node.h"

#include <errno.h>
#include <linux/spi/spidev.h>
#include <string.h>

#include "trace_format.h"

namespace sim {

// The mode bits spidev lets a caller set (SPI_MODE_USER_MASK of
// linux/spi/spi.h, which user space does not see).
static constexpr uint32_t kUserModeBits = 0x3FFFF;
// The controller's speed when a caller never set one (a board's usual).
static constexpr uint32_t kDefaultSpeed = 10000000;

SpidevNode::SpidevNode(const std::string& path, Max7219Chain& chain, bool latchOnChipSelect)
    : path_(path), chain_(chain), latchOnChipSelect_(latchOnChipSelect)
{
}

int SpidevNode::open(const std::string&, int, std::unique_ptr<NodeState>*) { return 0; }

// Half-duplex read: zeros clocked in while the chain shifts zeros. spidev
// refuses more than its buffer holds, as it does a write.
ssize_t SpidevNode::read(OpenFile&, void* buf, size_t count)
{
    if (count > kSpidevBufferSize)
        return -EMSGSIZE;
    const size_t n = count;
    for (size_t i = 0; i < n; i++)
        chain_.shiftIn(0);
    if (latchOnChipSelect_)
        chain_.latch();
    memset(buf, 0, n);
    return static_cast<ssize_t>(n);
}

int SpidevNode::write(OpenFile&, const uint8_t* data, size_t count)
{
    if (count > kSpidevBufferSize)
        return EMSGSIZE;
    for (size_t i = 0; i < count; i++)
        chain_.shiftIn(data[i]);
    if (latchOnChipSelect_)
        chain_.latch();
    return 0;
}

// SPI_IOC_MESSAGE(count): the records in turn, one trace line each. spidev
// checks them all before anything goes out.
int SpidevNode::transfer(const OpenFile& f, unsigned long arg, unsigned count, std::string* line)
{
    const spi_ioc_transfer* records = reinterpret_cast<const spi_ioc_transfer*>(arg);
    uint64_t total = 0;
    int error = 0;
    for (unsigned i = 0; i < count; i++) {
        const spi_ioc_transfer& t = records[i];
        total += t.len;
        if (t.bits_per_word != 0 && t.bits_per_word != 8)
            error = EINVAL;
    }
    if (total > kSpidevBufferSize)
        error = EMSGSIZE;
    line->clear();
    for (unsigned i = 0; i < count; i++) {
        const spi_ioc_transfer& t = records[i];
        const uint8_t* tx = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(t.tx_buf));
        uint8_t* rx = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(t.rx_buf));
        if (error == 0) {
            for (uint32_t b = 0; b < t.len; b++) {
                chain_.shiftIn(tx ? tx[b] : 0);
                if (rx)
                    rx[b] = 0;
            }
            if (latchOnChipSelect_ && (t.cs_change || i + 1 == count))
                chain_.latch();
        }
        const size_t txShown = total <= kSpidevBufferSize ? t.len : 0;
        *line += (i ? "\n" : "") + spiTransferLine(f.path, t, txShown, error == 0 ? rx : nullptr);
    }
    if (count == 0)
        *line = "spi " + f.path + " -";
    return error != 0 ? -error : static_cast<int>(total);
}

// The set-up requests: a read answers the device's setting, a write
// changes it (the value checked as spi_setup would on this controller,
// which does 8-bit words only).
int SpidevNode::setUp(unsigned long request, unsigned long arg, std::string* line)
{
    uint8_t* byte = reinterpret_cast<uint8_t*>(arg);
    uint32_t* word = reinterpret_cast<uint32_t*>(arg);
    const std::string name = "ioctl " + path_ + " ";
    switch (request) {
    case SPI_IOC_RD_MODE:
        *byte = static_cast<uint8_t>(mode_);
        *line = name + "SPI_IOC_RD_MODE";
        return 0;
    case SPI_IOC_RD_MODE32:
        *word = mode_;
        *line = name + "SPI_IOC_RD_MODE32";
        return 0;
    case SPI_IOC_RD_LSB_FIRST:
        *byte = (mode_ & SPI_LSB_FIRST) ? 1 : 0;
        *line = name + "SPI_IOC_RD_LSB_FIRST";
        return 0;
    case SPI_IOC_RD_BITS_PER_WORD:
        *byte = bits_;
        *line = name + "SPI_IOC_RD_BITS_PER_WORD";
        return 0;
    case SPI_IOC_RD_MAX_SPEED_HZ:
        *word = speed_ ? speed_ : kDefaultSpeed;
        *line = name + "SPI_IOC_RD_MAX_SPEED_HZ";
        return 0;
    case SPI_IOC_WR_MODE:
    case SPI_IOC_WR_MODE32: {
        const uint32_t value = request == SPI_IOC_WR_MODE ? *byte : *word;
        if (request == SPI_IOC_WR_MODE32)
            *line = name + "SPI_IOC_WR_MODE32 " + std::to_string(value);
        if (value & ~kUserModeBits)
            return -EINVAL;
        mode_ = request == SPI_IOC_WR_MODE ? (mode_ & ~0xFFu) | value : value;
        return 0;
    }
    case SPI_IOC_WR_LSB_FIRST:
        *line = name + "SPI_IOC_WR_LSB_FIRST " + std::to_string(*byte);
        mode_ = *byte ? mode_ | SPI_LSB_FIRST : mode_ & ~uint32_t{SPI_LSB_FIRST};
        return 0;
    case SPI_IOC_WR_BITS_PER_WORD:
        *line = name + "SPI_IOC_WR_BITS_PER_WORD " + std::to_string(*byte);
        if (*byte != 0 && *byte != 8)
            return -EINVAL;
        bits_ = 8;
        return 0;
    case SPI_IOC_WR_MAX_SPEED_HZ:
        if (*word == 0)
            return -EINVAL;
        speed_ = *word;
        return 0;
    default: return -ENOTTY;
    }
}

int SpidevNode::ioctl(OpenFile& f, unsigned long request, unsigned long arg, std::string* line)
{
    // SPI_IOC_MESSAGE(n): the write request of type 'k', number 0, whose size
    // is a whole number of records.
    if (_IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 && _IOC_DIR(request) == _IOC_WRITE &&
        _IOC_SIZE(request) % sizeof(spi_ioc_transfer) == 0)
        return transfer(f, arg, _IOC_SIZE(request) / sizeof(spi_ioc_transfer), line);
    return setUp(request, arg, line);
}

}  // namespace sim
