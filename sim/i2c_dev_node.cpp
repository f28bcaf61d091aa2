#include "i2c_dev_node.h"

#include <errno.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <string.h>

#include "trace_format.h"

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
    if (!file.bus->plainMessages())
        return -EOPNOTSUPP;
    if (int error = file.bus->read(file.address, static_cast<uint8_t*>(buf), n))
        return -error;
    return static_cast<ssize_t>(n);
}

// One write message to the selected address.
int I2cDevNode::write(OpenFile& f, const uint8_t* data, size_t count)
{
    const File& file = stateOf<File>(f);
    if (!file.bus->plainMessages())
        return EOPNOTSUPP;
    return file.bus->write(file.address, data, count);
}

// i2c-dev sends the first part of a longer write only.
size_t I2cDevNode::writeLimit(size_t count) const { return count > kMaxTransfer ? kMaxTransfer : count; }

// What this adapter does: plain messages, and the SMBus transactions
// I2C_SMBUS emulates with them.
static constexpr unsigned long kFunctions = I2C_FUNC_I2C | I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
                                            I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA |
                                            I2C_FUNC_SMBUS_PROC_CALL | I2C_FUNC_SMBUS_BLOCK_DATA |
                                            I2C_FUNC_SMBUS_I2C_BLOCK;

static std::string address(int a)
{
    char text[8];
    snprintf(text, sizeof text, "0x%02x", a);
    return text;
}

int I2cDevNode::ioctl(OpenFile& f, unsigned long request, unsigned long arg, std::string* line)
{
    File& file = stateOf<File>(f);
    const std::string name = "ioctl " + f.path + " ";
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE: {
        // Only selects the address; nothing goes out on the bus yet. A
        // forced one is taken even where a driver holds it.
        if (request == I2C_SLAVE_FORCE)
            *line = name + "I2C_SLAVE_FORCE " + std::to_string(arg);
        const int error = request == I2C_SLAVE        ? file.bus->select(arg)
                          : arg > I2cBus::kMaxAddress ? EINVAL
                                                      : 0;
        if (error)
            return -error;
        file.address = static_cast<int>(arg);
        return 0;
    }
    case I2C_FUNCS:
        *line = name + "I2C_FUNCS";
        *reinterpret_cast<unsigned long*>(arg) =
            file.bus->plainMessages() ? kFunctions : kFunctions & ~static_cast<unsigned long>(I2C_FUNC_I2C);
        return 0;
    case I2C_RDWR: {
        const int result = file.bus->plainMessages() ? transfer(*file.bus, arg, line) : -EOPNOTSUPP;
        *line = name + "I2C_RDWR" + *line;
        return result;
    }
    case I2C_SMBUS: {
        const int result = smbus(*file.bus, file.address, arg, line);
        *line = name + *line;
        return result;
    }
    default: return -ENOTTY;
    }
}

// I2C_RDWR: the messages in turn, each to its own address, up to the first
// that fails. Its line lists them: "w@0x48=01 r@0x48=0B0C".
int I2cDevNode::transfer(I2cBus& bus, unsigned long arg, std::string* line)
{
    const i2c_rdwr_ioctl_data* data = reinterpret_cast<const i2c_rdwr_ioctl_data*>(arg);
    std::string messages;
    int error = 0;
    if (data->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS)
        error = EINVAL;
    for (uint32_t i = 0; error == 0 && i < data->nmsgs; i++) {
        if (data->msgs[i].len > kMaxTransfer)
            error = EINVAL;
    }
    for (uint32_t i = 0; error == 0 && i < data->nmsgs; i++) {
        const i2c_msg& m = data->msgs[i];
        const bool reading = m.flags & I2C_M_RD;
        error = reading ? bus.read(m.addr, m.buf, m.len) : bus.write(m.addr, m.buf, m.len);
        messages += std::string(" ") + (reading ? "r@" : "w@") + address(m.addr) + "=" +
                    (error && reading ? "" : hexBytes(m.buf, m.len));
    }
    *line = messages;
    return error ? -error : static_cast<int>(data->nmsgs);
}

// I2C_SMBUS: the transaction as plain messages to the selected address, as
// the kernel emulates it on an I2C adapter. Its line: "I2C_SMBUS read
// byte-data 0x01 0B" (the command, then the data after the transaction).
//
// The data goes through a copy of i2c-dev's own, as the kernel's does: it
// reads the caller's byte, word or block only for a write, a process call
// and the I2C block read (whose first byte is the length asked), and gives
// it back only after a read or a process call. The old I2C block call
// (I2C_SMBUS_I2C_BLOCK_BROKEN, which i2c-tools sends for 32 bytes) is an
// I2C block transaction whose read is 32 bytes long whatever the caller's
// first byte, which is never read.
int I2cDevNode::smbus(I2cBus& bus, int addr, unsigned long arg, std::string* line)
{
    const i2c_smbus_ioctl_data* t = reinterpret_cast<const i2c_smbus_ioctl_data*>(arg);
    const bool reading = t->read_write == I2C_SMBUS_READ;
    static const char* const kSizes[] = {"quick",         "byte",       "byte-data",        "word-data",
                                         "proc-call",     "block-data", "i2c-block-broken", "block-proc-call",
                                         "i2c-block-data"};
    const char* name = t->size < sizeof kSizes / sizeof kSizes[0] ? kSizes[t->size] : "?";
    *line = std::string("I2C_SMBUS ") + (reading ? "read " : "write ") + name + " " + address(t->command);
    if ((t->read_write != I2C_SMBUS_READ && t->read_write != I2C_SMBUS_WRITE) || *name == '?')
        return -EINVAL;
    const bool noData = t->size == I2C_SMBUS_QUICK || (t->size == I2C_SMBUS_BYTE && !reading);
    if (!noData && !t->data)
        return -EINVAL;

    const size_t dataSize = t->size == I2C_SMBUS_BYTE || t->size == I2C_SMBUS_BYTE_DATA ? sizeof(__u8)
                            : t->size == I2C_SMBUS_WORD_DATA || t->size == I2C_SMBUS_PROC_CALL
                                ? sizeof(__u16)
                                : sizeof(i2c_smbus_data::block);
    const bool processCall = t->size == I2C_SMBUS_PROC_CALL || t->size == I2C_SMBUS_BLOCK_PROC_CALL;
    i2c_smbus_data copy = {};
    if (!noData && (processCall || t->size == I2C_SMBUS_I2C_BLOCK_DATA || !reading))
        memcpy(&copy, t->data, dataSize);
    uint32_t size = t->size;
    if (size == I2C_SMBUS_I2C_BLOCK_BROKEN) {
        size = I2C_SMBUS_I2C_BLOCK_DATA;
        if (reading)
            copy.block[0] = I2C_SMBUS_BLOCK_MAX;
    }
    uint8_t* block = copy.block;

    uint8_t out[I2C_SMBUS_BLOCK_MAX + 2] = {t->command};
    uint8_t in[I2C_SMBUS_BLOCK_MAX + 1] = {};
    size_t outLength = 1;
    int error = 0;
    switch (size) {
    case I2C_SMBUS_QUICK: error = reading ? bus.read(addr, in, 0) : bus.write(addr, out, 0); break;
    case I2C_SMBUS_BYTE: error = reading ? bus.read(addr, block, 1) : bus.write(addr, out, 1); break;
    case I2C_SMBUS_BYTE_DATA:
    case I2C_SMBUS_WORD_DATA:
    case I2C_SMBUS_PROC_CALL: {
        const size_t n = size == I2C_SMBUS_BYTE_DATA ? 1 : 2;
        if (!reading || size == I2C_SMBUS_PROC_CALL) {
            memcpy(out + 1, block, n);  // the byte, or the word's low byte first
            outLength += n;
        }
        error = bus.write(addr, out, outLength);
        if (!error && (reading || size == I2C_SMBUS_PROC_CALL)) {
            error = bus.read(addr, in, n);
            if (!error)
                memcpy(block, in, n);
        }
        break;
    }
    case I2C_SMBUS_BLOCK_DATA:
        if (reading) {
            // The device sends the count first.
            error = bus.write(addr, out, 1);
            if (!error)
                error = bus.read(addr, in, 1);
            if (!error && (in[0] == 0 || in[0] > I2C_SMBUS_BLOCK_MAX))
                error = EPROTO;
            if (!error)
                error = bus.read(addr, in + 1, in[0]);
            if (!error)
                memcpy(block, in, in[0] + 1u);
        } else {
            // The count, then the bytes: an empty block is the command and
            // a count of 0.
            if (block[0] > I2C_SMBUS_BLOCK_MAX)
                return -EINVAL;
            memcpy(out + 1, block, block[0] + 1u);
            error = bus.write(addr, out, block[0] + 2u);
        }
        break;
    case I2C_SMBUS_I2C_BLOCK_DATA: {
        // No count on the bus: the command, then the bytes written or read.
        const size_t length = block[0];
        if (length > I2C_SMBUS_BLOCK_MAX)
            return -EINVAL;
        if (reading) {
            error = bus.write(addr, out, 1);
            if (!error)
                error = bus.read(addr, block + 1, length);
        } else {
            memcpy(out + 1, block + 1, length);
            error = bus.write(addr, out, length + 1);
        }
        break;
    }
    default: return -EOPNOTSUPP;  // block process calls
    }
    if (error)
        return -error;
    if (!noData && (processCall || reading))
        memcpy(t->data, &copy, dataSize);
    size_t shown = 0;
    const uint8_t* data = block;
    switch (size) {
    case I2C_SMBUS_BYTE: shown = reading ? 1 : 0; break;
    case I2C_SMBUS_BYTE_DATA: shown = 1; break;
    case I2C_SMBUS_WORD_DATA:
    case I2C_SMBUS_PROC_CALL: shown = 2; break;
    case I2C_SMBUS_BLOCK_DATA: shown = block[0] + 1u; break;
    case I2C_SMBUS_I2C_BLOCK_DATA:
        shown = block[0];
        data = block + 1;
        break;
    default: break;
    }
    if (shown)
        *line += " " + hexBytes(data, shown);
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
