#include "max7219_chain.h"

namespace sim {

// Code B font: segments DP A B C D E F G as bits 7…0.
static const uint8_t kCodeB[16] = {
    0x7E, 0x30, 0x6D, 0x79, 0x33, 0x5B, 0x5F, 0x70,  // 0–7
    0x7F, 0x7B, 0x01, 0x4F, 0x37, 0x0E, 0x67, 0x00,  // 8 9 - E H L P blank
};

uint8_t Max7219::rowPattern(int row) const
{
    if (test)
        return 0xFF;  // display test overrides shutdown and every register
    if (shutdown || row > scanLimit)
        return 0x00;
    uint8_t data = digit[row];
    if (decode & (1u << row))
        return static_cast<uint8_t>((data & 0x80) | kCodeB[data & 0x0F]);
    return data;
}

Max7219Chain::Max7219Chain(int chips) : chip_(chips > 0 ? chips : 0) {}

uint8_t Max7219Chain::shiftIn(uint8_t byte)
{
    // The chip nearest the input is the last one; each chip's top byte
    // moves on to the chip before it.
    uint8_t carry = byte;
    for (int i = chips() - 1; i >= 0; i--) {
        uint16_t& reg = chip_[i].shift;
        uint8_t out = static_cast<uint8_t>(reg >> 8);
        reg = static_cast<uint16_t>((reg << 8) | carry);
        carry = out;
    }
    return carry;
}

void Max7219Chain::latch()
{
    latches_++;
    for (Max7219& c : chip_) {
        uint8_t address = (c.shift >> 8) & 0x0F;
        uint8_t data = c.shift & 0xFF;
        switch (address) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x08: c.digit[address - 1] = data; break;
        case 0x09: c.decode = data; break;
        case 0x0A: c.intensity = data & 0x0F; break;
        case 0x0B: c.scanLimit = data & 0x07; break;
        case 0x0C: c.shutdown = (data & 0x01) == 0; break;
        case 0x0F: c.test = (data & 0x01) != 0; break;
        default: break;  // 0x00 no-op, 0x0D and 0x0E unused
        }
    }
    if (onLatch_)
        onLatch_();
}

bool Max7219Chain::lit(int row, int column) const
{
    const Max7219& c = chip_[column / 8];
    return (c.rowPattern(row) & (0x80 >> (column % 8))) != 0;
}

std::string Max7219Chain::picture() const
{
    std::string out;
    for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8 * chips(); column++)
            out += lit(row, column) ? '#' : '.';
        out += '\n';
    }
    return out;
}

}  // namespace sim
