/*
 * Records each command with the descriptor names it would inherit, and returns both as flat lists
 * in run order.
 */
#include "gpio_utility.h"

namespace sim {

void GpioUtility::run(const std::string& command, const DescriptorTable& files)
{
    runs_.push_back(Run{command, files.inheritable()});
}

std::vector<std::string> GpioUtility::commands() const
{
    std::vector<std::string> commands;
    for (const Run& run : runs_)
        commands.push_back(run.command);
    return commands;
}

std::vector<std::string> GpioUtility::inherited() const
{
    std::vector<std::string> names;
    // Runs are concatenated with no separator, so which run a name came from is not kept.
    for (const Run& run : runs_)
        names.insert(names.end(), run.inherited.begin(), run.inherited.end());
    return names;
}

}  // namespace sim
