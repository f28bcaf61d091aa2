// i2c-dev: a character device /dev/i2c-N for each bus of the board, routed
// to its sim::I2cBus. I2C_SLAVE selects the address a descriptor talks to;
// each read or write is then one message to it. I2C_RDWR sends messages of
// its own, and I2C_SMBUS an SMBus transaction as the kernel emulates it
// with plain messages.
#pragma once

#include <map>
#include <string>

#include "device_node.h"
#include "i2c_bus.h"

namespace sim {

class I2cDevNode : public DeviceNode {
public:
    explicit I2cDevNode(const std::map<int, I2cBus>& buses);

    bool owns(const std::string& path) const override;
    int open(const std::string& path, int accessMode, std::unique_ptr<NodeState>* state) override;
    ssize_t read(OpenFile& f, void* buf, size_t count) override;
    int write(OpenFile& f, const uint8_t* data, size_t count) override;
    size_t writeLimit(size_t count) const override;
    bool seekable() const override { return false; }
    // I2C_SLAVE, I2C_SLAVE_FORCE, I2C_FUNCS, I2C_RDWR and I2C_SMBUS, their
    // arguments as i2c-dev takes them (pointers for the last three).
    int ioctl(OpenFile& f, unsigned long request, unsigned long arg, std::string* line) override;
    // A bus's device is a file; other names under /dev/i2c- are nothing.
    int list(const std::string& path, std::vector<std::string>* names) const override;

    // The device at address on bus, or null.
    const I2cRegisterFile* device(int bus, int address) const;

private:
    int transfer(I2cBus& bus, unsigned long arg, std::string* line);
    int smbus(I2cBus& bus, int address, unsigned long arg, std::string* line);
    // The bus a path names, or -1 when the board has no such bus.
    int busNumber(const std::string& path) const;

    struct File : NodeState {
        I2cBus* bus = nullptr;
        int address = 0;  // as I2C_SLAVE selected it
    };

    std::map<int, I2cBus> buses_;
};

}  // namespace sim
