// vboard's command line: the board options ledscroll-sim has (where they
// mean the same), the I2C devices and timed inputs, and COMMAND after "--".
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "virtual_board.h"

namespace vboard {

// An input level set at a real time after COMMAND starts.
struct InputChange {
    int pin;  // header pin
    int level;
    int64_t milliseconds;
};

struct Options {
    sim::BoardBuilder builder = sim::VirtualBoard::make();
    std::string traceFile;
    int view = -1;  // -1: when standard output is a terminal
    std::vector<InputChange> inputs;
    // What the namespace binds at their paths.
    bool machineId = true;
    bool spi = true;
    std::string spiDevice = "/dev/spidev1.1";
    std::vector<int> i2cBuses;
    std::vector<char*> command;  // null-terminated
};

// 0 with options filled in; 2 after printing a usage error; 1 after help
// or the list of boards (status 0 then).
int parseOptions(int argc, char** argv, Options* options);

}  // namespace vboard
