// The register-file device the I2C tests talk to on bus 1.
#pragma once

#include <stdint.h>

#include <vector>

namespace i2c {

const int kSensor = 0x48;

// The sensor's registers before a test: register r holds 0xFF - r.
inline std::vector<uint8_t> initialRegisters()
{
    std::vector<uint8_t> registers(256);
    for (int r = 0; r < 256; r++)
        registers[r] = static_cast<uint8_t>(0xFF - r);
    return registers;
}

}  // namespace i2c
