// vboard's command line: the options the virtual board's programs share
// (sim_options.h), those of ledscroll-sim that mean the same here, the
// stimuli of sim/stimulus.h that a real clock can give (--input,
// --i2c-device), and COMMAND after "--".
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "sim_options.h"
#include "virtual_board.h"

namespace vboard {

struct Options {
    sim::BoardBuilder builder = sim::VirtualBoard::make();
    // The panel, the stimuli (--input's) and the I2C buses among them.
    sim::SharedOptions shared;
    std::string spiDevice = "/dev/spidev1.1";
    std::vector<char*> command;  // null-terminated
};

// -1 with options filled in; otherwise the status to end with at once
// (0 after --help or --list-boards, 2 after a usage error it printed).
int parseOptions(int argc, char** argv, Options* options);

}  // namespace vboard
