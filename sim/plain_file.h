// A regular file that is only read here, with fixed content
// (/run/machine.id, the board's name).
#pragma once

#include <string>

#include "device_node.h"

namespace sim {

class PlainFile : public DeviceNode {
public:
    PlainFile(const std::string& path, const std::string& content);

    bool owns(const std::string& path) const override { return path == path_; }
    int open(const std::string& path, int accessMode, std::unique_ptr<NodeState>* state) override;
    ssize_t read(OpenFile& f, void* buf, size_t count) override;
    int write(OpenFile& f, const uint8_t* data, size_t count) override;

private:
    std::string path_;
    std::string content_;
};

}  // namespace sim
