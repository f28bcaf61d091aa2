#include "i2c_dev_node.h"

#include <errno.h>
#include <linux/i2c-dev.h>

namespace sim {

static const std::string kPrefix = "/dev/i2c-";
// i2c-dev moves at most this many bytes in one read or write.
static const size_t kMaxTransfer = 8192;

I2cDevNode::I2cDevNode(const std::map<int, I2cBus>& buses) : buses_(buses) {}

bool I2cDevNode::owns(const std::string& path) const { return path.compare(0, kPrefix.size(), kPrefix) == 0; }

int I2cDevNode::busNumber(const std::string& path) const
{
    const int number = pathNumber(path.substr(kPrefix.size()));
    return number >= 0 && buses_.count(number) ? number : -1;
}

int I2cDevNode::open(const std::string& path, int, std::unique_ptr<NodeState>* state)
{
    const int number = busNumber(path);
    if (number < 0)
        return ENOENT;
    auto file = std::make_unique<File>();
    file->bus = &buses_.at(number);
    *state = std::move(file);
    return 0;
}

// One read message from the selected address.
ssize_t I2cDevNode::read(OpenFile& f, void* buf, size_t count)
{
    const File& file = stateOf<File>(f);
    const size_t n = count > kMaxTransfer ? kMaxTransfer : count;
    if (int error = file.bus->read(file.address, static_cast<uint8_t*>(buf), n))
        return -error;
    return static_cast<ssize_t>(n);
}

// One write message to the selected address.
int I2cDevNode::write(OpenFile& f, const uint8_t* data, size_t count)
{
    const File& file = stateOf<File>(f);
    return file.bus->write(file.address, data, count);
}

// i2c-dev sends the first part of a longer write only.
size_t I2cDevNode::writeLimit(size_t count) const { return count > kMaxTransfer ? kMaxTransfer : count; }

int I2cDevNode::ioctl(OpenFile& f, unsigned long request, unsigned long arg, std::string*)
{
    if (request != I2C_SLAVE)
        return -ENOTTY;
    // Only selects the address; nothing goes out on the bus yet.
    File& file = stateOf<File>(f);
    if (int error = file.bus->select(arg))
        return -error;
    file.address = static_cast<int>(arg);
    return 0;
}

int I2cDevNode::list(const std::string& path, std::vector<std::string>*) const
{
    return busNumber(path) < 0 ? ENOENT : ENOTDIR;
}

const I2cRegisterFile* I2cDevNode::device(int bus, int address) const
{
    auto it = buses_.find(bus);
    return it != buses_.end() ? it->second.device(address) : nullptr;
}

}  // namespace sim
