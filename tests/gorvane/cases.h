// Cases shared by the library's test files.
#pragma once

#include <ostream>

namespace cases {

// A header pin of a board; board null: no board identified.
struct Pin {
    const char* board;
    int pin;
};

inline std::ostream& operator<<(std::ostream& os, const Pin& c)
{
    return os << (c.board ? c.board : "no board") << ", pin " << c.pin;
}

// The boards with an IR receiver: pin 50 is this GPIO.
struct IrLine {
    const char* board;
    int gpio;
};

inline std::ostream& operator<<(std::ostream& os, const IrLine& c) { return os << c.board; }

inline const IrLine kIrLines[] = {
    {"Orange Pi Zero", 363},
    {"Le potato", 7},
};

}  // namespace cases
