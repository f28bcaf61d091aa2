/*
 * Keeps each bus's register-file devices by address and passes write and read messages to them;
 * held addresses are refused only at selection, not when messages are sent.
 */
#include "i2c_bus.h"

#include <errno.h>

#include <algorithm>

namespace sim {

I2cRegisterFile::I2cRegisterFile(const std::vector<uint8_t>& initial)
{
    // Bytes past the 256th in initial are dropped.
    std::copy_n(initial.begin(), std::min(initial.size(), registers_.size()), registers_.begin());
}

void I2cRegisterFile::write(const uint8_t* data, size_t length)
{
    if (length == 0)
        return;  // address only: acknowledged, nothing changes
    pointer_ = data[0];
    // pointer_ is 8-bit, so it wraps: writing FE 01 02 03 stores 01 at 0xFE, 02 at 0xFF and 03 at
    // 0x00.
    for (size_t i = 1; i < length; i++)
        registers_[pointer_++] = data[i];
}

void I2cRegisterFile::read(uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; i++)
        data[i] = registers_[pointer_++];
}

void I2cBus::addDevice(int address, const std::vector<uint8_t>& registers)
{
    // A second device at an address replaces the first, its registers and pointer included.
    devices_.insert_or_assign(address, I2cRegisterFile(registers));
}

void I2cBus::holdByDriver(int address) { held_.insert(address); }

int I2cBus::select(unsigned long address) const
{
    // Range is checked before holding, so 0x80 gives EINVAL.
    if (address > kMaxAddress)
        return EINVAL;
    if (held_.count(static_cast<int>(address)))
        return EBUSY;
    return 0;
}

int I2cBus::write(int address, const uint8_t* data, size_t length)
{
    auto it = devices_.find(address);
    if (it == devices_.end())
        return ENXIO;
    it->second.write(data, length);
    return 0;
}

int I2cBus::read(int address, uint8_t* data, size_t length)
{
    auto it = devices_.find(address);
    if (it == devices_.end())
        return ENXIO;
    it->second.read(data, length);
    return 0;
}

const I2cRegisterFile* I2cBus::device(int address) const
{
    auto it = devices_.find(address);
    return it != devices_.end() ? &it->second : nullptr;
}

}  // namespace sim
