// A spidev character device (/dev/spidevB.C) with a MAX7219 chain on its
// bus: every byte clocked out, by write or by SPI_IOC_MESSAGE(n), shifts
// into the chain. Nothing drives MISO, so whatever is received is zeros.
#pragma once

#include <stdint.h>

#include <string>

#include "device_node.h"
#include "max7219_chain.h"

namespace sim {

// spidev's default buffer size: longer transfers are refused.
constexpr uint32_t kSpidevBufferSize = 4096;

class SpidevNode : public DeviceNode {
public:
    // latchOnChipSelect: the chain's LOAD is the device's chip select, which
    // rises as each write or message ends.
    SpidevNode(const std::string& path, Max7219Chain& chain, bool latchOnChipSelect = false);

    bool owns(const std::string& path) const override { return path == path_; }
    int open(const std::string& path, int accessMode, std::unique_ptr<NodeState>* state) override;
    ssize_t read(OpenFile& f, void* buf, size_t count) override;
    int write(OpenFile& f, const uint8_t* data, size_t count) override;
    bool seekable() const override { return false; }
    // The SPI_IOC_RD_* and SPI_IOC_WR_* set-up requests (mode, 32-bit mode,
    // LSB first, bits per word, maximum speed) and SPI_IOC_MESSAGE(n).
    int ioctl(OpenFile& f, unsigned long request, unsigned long arg, std::string* line) override;

private:
    int transfer(const OpenFile& f, unsigned long arg, unsigned count, std::string* line);
    int setUp(unsigned long request, unsigned long arg, std::string* line);

    std::string path_;
    Max7219Chain& chain_;
    bool latchOnChipSelect_;
    // The device's set-up, as the last SPI_IOC_WR_* left it.
    uint32_t mode_ = 0;
    uint8_t bits_ = 8;
    uint32_t speed_ = 0;
};

}  // namespace sim
