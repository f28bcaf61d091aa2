// A daisy chain of MAX7219 LED controllers, modelled as the chips behave.
//
// Each chip is a 16-bit shift register: bytes shift through the chain on the
// clock whatever LOAD does, so the first word shifted ends up in the chip
// farthest from the data input (chip 0, the leftmost module). On LOAD's
// rising edge every chip latches its word into the addressed register.
#pragma once

#include <stdint.h>
#include <functional>
#include <string>
#include <vector>

namespace sim {

struct Max7219 {
    // Registers, at their power-up values: shut down, scanning one digit,
    // no decode, minimum intensity.
    uint8_t digit[8] = {};
    uint8_t decode = 0;
    uint8_t intensity = 0;  // 0–15
    uint8_t scanLimit = 0;  // digits 0…scanLimit are scanned
    bool shutdown = true;
    bool test = false;
    uint16_t shift = 0;  // the serial shift register

    // The LEDs row r lights (bit 7 = leftmost column), as the chip drives
    // them now.
    uint8_t rowPattern(int row) const;
};

class Max7219Chain {
public:
    explicit Max7219Chain(int chips);

    int chips() const { return static_cast<int>(chip_.size()); }
    const Max7219& chip(int index) const { return chip_[index]; }

    // Clocks one byte in at the data input; returns the byte that leaves
    // the far end.
    uint8_t shiftIn(uint8_t byte);
    // LOAD rising edge.
    void latch();
    uint64_t latches() const { return latches_; }
    // Called after each latch, whichever line LOAD is on.
    void onLatch(std::function<void()> hook) { onLatch_ = std::move(hook); }

    // Whether the LED at row 0–7, column 0…8·chips−1 is lit.
    bool lit(int row, int column) const;
    // One line per row, '#' lit and '.' dark.
    std::string picture() const;

private:
    std::vector<Max7219> chip_;
    uint64_t latches_ = 0;
    std::function<void()> onLatch_;
};

}  // namespace sim
