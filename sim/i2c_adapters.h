// The board's I2C adapters in sysfs, as i2c-dev and the I2C core show them:
// /sys/class/i2c-dev/i2c-N/ (dev, name, uevent) and
// /sys/bus/i2c/devices/i2c-N/ (name), one for each bus, so that tools
// listing the buses (i2cdetect -l) find them. Every file is read-only.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "device_node.h"

namespace sim {

class I2cAdapters : public DeviceNode {
public:
    explicit I2cAdapters(std::set<int> buses);

    bool owns(const std::string& path) const override;
    int open(const std::string& path, int accessMode, std::unique_ptr<NodeState>* state) override;
    ssize_t read(OpenFile& f, void* buf, size_t count) override;
    int write(OpenFile& f, const uint8_t* data, size_t count) override;
    int list(const std::string& path, std::vector<std::string>* names) const override;

    // The name every adapter of the board has.
    static const char kAdapterName[];

private:
    struct File : NodeState {
        std::string content;
    };
    // What a path names: 0 a directory (with its names), ENOTDIR a file
    // (with its content), ENOENT nothing.
    int find(const std::string& path, std::vector<std::string>* names, std::string* content) const;

    std::set<int> buses_;
};

}  // namespace sim
