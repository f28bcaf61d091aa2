// I2C buses of the virtual board and the devices on them.
//
// A bus carries devices at 7-bit addresses; addresses may be held by a
// kernel driver, which keeps i2c-dev from selecting them. A message to an
// address where no device answers is not acknowledged; the adapter reports
// that as ENXIO, the kernel's code for an address that gets no acknowledge,
// as the Allwinner, Amlogic and Rockchip adapters of most boards in the
// table do (the Raspberry Pi's reports EREMOTEIO instead).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <map>
#include <set>
#include <vector>

namespace sim {

// A register-file device, as most I2C sensors and small EEPROMs are: 256
// byte registers and a register pointer. The first byte of a write message
// sets the pointer and the bytes after it are stored from there; a read
// message returns bytes from the pointer. The pointer moves on after every
// byte, from 0xFF back to 0x00.
class I2cRegisterFile {
public:
    // Registers from 0x00 on hold initial; the rest are zero.
    explicit I2cRegisterFile(const std::vector<uint8_t>& initial = {});
    void write(const uint8_t* data, size_t length);
    void read(uint8_t* data, size_t length);
    const std::array<uint8_t, 256>& registers() const { return registers_; }

private:
    std::array<uint8_t, 256> registers_{};
    uint8_t pointer_ = 0;
};

class I2cBus {
public:
    // The highest 7-bit address.
    static constexpr unsigned long kMaxAddress = 0x7F;

    void addDevice(int address, const std::vector<uint8_t>& registers);
    // A kernel driver has claimed address.
    void holdByDriver(int address);

    // I2C_SLAVE: 0, EINVAL for an address beyond 7 bits, EBUSY for one a
    // driver holds. A free address is accepted whether a device is there or
    // not: selecting sends nothing on the bus.
    int select(unsigned long address) const;
    // One message to or from address: 0, or ENXIO when nothing answers.
    int write(int address, const uint8_t* data, size_t length);
    int read(int address, uint8_t* data, size_t length);

    // The device at address, or null.
    const I2cRegisterFile* device(int address) const;

    // An adapter that answers SMBus calls only (as i2c-stub): plain
    // messages, read(), write() and I2C_RDWR, are refused with EOPNOTSUPP.
    void smbusOnly() { smbusOnly_ = true; }
    bool plainMessages() const { return !smbusOnly_; }

private:
    bool smbusOnly_ = false;
    std::map<int, I2cRegisterFile> devices_;
    std::set<int> held_;
};

}  // namespace sim
