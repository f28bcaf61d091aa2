// info, get and set: the board and its lines.
#include <stdio.h>

#include <set>

#include "board_lines.h"
#include "commands.h"
#include "gorvane.h"

namespace tool {

namespace {

// Implements three commands over the board's header lines. info prints each pin's GPIO number and,
// for exported lines, its direction and value; get reads pins, exporting any unexported line as an
// input just for the read; set drives pins as outputs and either keeps them exported or releases
// them. get and set parse all their arguments and report usage errors before identifyBoard runs,
// then check every pin with lineProblem before touching any line, so a bad pin late in the list
// stops the command with nothing done. A failure on one line sets the status, but the loop goes on
// to the other lines.
const char kInfoUsage[] = "usage: gvn info\n";
const char kInfoHelp[] = "Prints the board identified, its pin count, its button and IR line, and a\n"
                         "table of its header pins with their GPIO numbers as the running kernel\n"
                         "numbers them; for exported lines also their direction and value.\n";
const char kGetUsage[] = "usage: gvn get PIN...\n";
const char kGetHelp[] = "Reads lines and prints PIN=VALUE for each. A line not exported is exported\n"
                        "as an input for the read and released after it; one already exported is\n"
                        "left as it was.\n";
const char kSetUsage[] = "usage: gvn set [--release] PIN=VALUE...\n";
const char kSetHelp[] = "Drives lines as outputs, VALUE 0 or 1. They stay exported, so they keep\n"
                        "their level after gvn has ended; --release unexports them afterwards.\n";

// "GPIO 13, out 1", "GPIO 13" or "none".
std::string lineText(int pin)
{
    // A negative number means the pin has no GPIO on this board, and nothing else is queried then.
    const int gpio = GvnGetGPIONumber(pin);
    if (gpio < 0)
        return "none";
    std::string text = "GPIO " + std::to_string(gpio);
    int direction, value;
    // Only an exported line has a state, so an unexported one shows just its GPIO number;
    // direction 0 is output, and a negative value prints as ?.
    if (GvnGetGPIOState(pin, &direction, &value)) {
        text += direction == 0 ? ", out " : ", in ";
        text += value < 0 ? "?" : std::to_string(value);
    }
    return text;
}

// The pins of args, parsed, in order and without repeats; false after a
// usage error's message in *error.
bool parsePins(const Args& args, std::vector<int>* pins, std::string* error)
{
    // Keeps first occurrences only: "get 3 5 3" reads pins 3 and 5, once each, in that order.
    std::set<int> seen;
    for (const std::string& a : args) {
        int pin;
        if (!parsePin(a, &pin, error))
            return false;
        if (seen.insert(pin).second)
            pins->push_back(pin);
    }
    // An empty list is an error even though no pin failed to parse.
    if (pins->empty())
        *error = "no PIN given";
    return !pins->empty();
}

}  // namespace

int infoCommand(const Args& args)
{
    if (helpAsked(args, kInfoUsage, kInfoHelp))
        return 0;
    if (!args.empty())
        return usageError(kInfoUsage, "info takes no arguments");
    if (!identifyBoard())
        return 1;
    // The lines as they were before identification exported the button.
    restoreLines();
    printf("board: %s\n", boardName().c_str());
    printf("pins: %d\n", GvnPinCount());
    // The temporary strings from lineText live until the end of the full printf expression, so
    // their c_str pointers stay valid for the call.
    printf("button: %s\n", GvnHasButton() ? ("pin 0, " + lineText(0)).c_str() : "none");
    printf("ir: %s\n", GvnHasIR() ? ("pin 50, " + lineText(50)).c_str() : "none");
    printf("%4s  %5s  %-9s  %s\n", "pin", "gpio", "direction", "value");
    // Pin 0 is printed above as the button and is not in this table, which starts at pin 1.
    for (int pin = 1; pin <= GvnPinCount(); pin++) {
        const int gpio = GvnGetGPIONumber(pin);
        int direction, value;
        if (gpio < 0)
            printf("%4d  %5s\n", pin, "-");
        else if (GvnGetGPIOState(pin, &direction, &value))
            printf("%4d  %5d  %-9s  %s\n", pin, gpio, direction == 0 ? "out" : "in",
                   value < 0 ? "?" : std::to_string(value).c_str());
        else
            printf("%4d  %5d\n", pin, gpio);
    }
    return 0;
}

int getCommand(const Args& args)
{
    if (helpAsked(args, kGetUsage, kGetHelp))
        return 0;
    std::vector<int> pins;
    std::string error;
    if (!parsePins(args, &pins, &error))
        return usageError(kGetUsage, error);
    if (!identifyBoard())
        return 1;
    // All pins are checked before any is read, so one bad pin means nothing is read.
    for (int pin : pins) {
        const std::string problem = lineProblem(pin);
        if (!problem.empty())
            return usageError(kGetUsage, problem);
    }
    int status = 0;
    for (int pin : pins) {
        int direction, value;
        // Whether the line was exported before decides whether it is released after the read, so a
        // line someone else exported is left alone.
        const bool exported = GvnGetGPIOState(pin, &direction, &value);
        if (!exported && !GvnAddGPIO(pin, 1)) {
            // An export failure skips only this pin; the remaining pins are still read, and status
            // keeps the last failure.
            status = lineRefused(pin, "could not be exported");
            continue;
        }
        value = GvnReadGPIO(pin);
        if (value < 0)
            status = lineRefused(pin, "could not be read");
        // Released before printing; the value read stays in value.
        if (!exported)
            GvnRemoveGPIO(pin);
        if (value >= 0)
            printf("%d=%d\n", pin, value);
    }
    return status;
}

int setCommand(const Args& args)
{
    if (helpAsked(args, kSetUsage, kSetHelp))
        return 0;
    bool release = false;
    std::vector<std::pair<int, int>> writes;
    std::set<int> seen;
    for (const std::string& a : args) {
        // --release may appear anywhere among the PIN=VALUE arguments.
        if (a == "--release") {
            release = true;
            continue;
        }
        const size_t equals = a.find('=');
        if (equals == std::string::npos)
            return usageError(kSetUsage, "\"" + a + "\" is not PIN=VALUE");
        int pin;
        long value;
        std::string error;
        if (!parsePin(a.substr(0, equals), &pin, &error))
            return usageError(kSetUsage, error);
        if (!parseNumber(a.substr(equals + 1), 0, 1, &value))
            return usageError(kSetUsage, "bad value \"" + a.substr(equals + 1) + "\" for pin " +
                                             std::to_string(pin) + ": 0 or 1");
        // Pin 0 (the button) and pin 50 (IR) are refused as outputs before the board is even
        // identified.
        if (pin == 0 || pin == 50)
            return usageError(kSetUsage, "pin " + std::to_string(pin) + " is an input line");
        // A pin given twice is a usage error even with the same value, unlike get, which drops
        // repeats.
        if (!seen.insert(pin).second)
            return usageError(kSetUsage, "pin " + std::to_string(pin) + " given twice");
        writes.push_back({pin, static_cast<int>(value)});
    }
    if (writes.empty())
        return usageError(kSetUsage, "no PIN=VALUE given");
    if (!identifyBoard())
        return 1;
    // Every pin is validated before any is driven.
    for (const auto& write : writes) {
        const std::string problem = lineProblem(write.first);
        if (!problem.empty())
            return usageError(kSetUsage, problem);
    }
    int status = 0;
    for (const auto& [pin, value] : writes) {
        // An output at its level from the start, then written once more so
        // that the library holds its value file (and --release can give the
        // line back): the line never shows the other level.
        int direction, level;
        // The chain stops at the first failure; the last step reads the state back and requires
        // the level to equal the value written, so a line that did not take it counts as a
        // failure.
        if (!GvnAddGPIOOutput(pin, value) || !GvnWriteGPIO(pin, value) || GvnGetGPIOError(nullptr) != 0 ||
            !GvnGetGPIOState(pin, &direction, &level) || level != value)
            status = lineRefused(pin, "could not be driven");
        // Released or kept even when driving failed; keepLine takes the GPIO number, not the pin.
        if (release)
            GvnRemoveGPIO(pin);
        else
            keepLine(GvnGetGPIONumber(pin));
    }
    return status;
}

}  // namespace tool
