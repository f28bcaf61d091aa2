// The wiringPi `gpio` utility, as the library runs it through system():
// commands are recorded, not run, each with the descriptors the shell
// started for it would inherit (those the board has open without
// O_CLOEXEC at that moment).
#pragma once

#include <string>
#include <vector>

#include "descriptor_table.h"

namespace sim {

class GpioUtility {
public:
    void run(const std::string& command, const DescriptorTable& files);

    // Commands in the order they ran.
    std::vector<std::string> commands() const;
    // The names of the descriptors each command inherited, command after
    // command.
    std::vector<std::string> inherited() const;

private:
    struct Run {
        std::string command;
        std::vector<std::string> inherited;
    };
    std::vector<Run> runs_;
};

}  // namespace sim
