// The options the programs on the virtual board share: which board and how
// the system names it (--board, --machine-id, --no-machine-id, --dt-model,
// --gpiochip), the trace (--trace) and the clock (--fast), which all take;
// and, for the programs that name them in a SharedSet, the chain (--modules,
// --no-spi, --spi-device, --cs-pin), the panel (--view, --no-view, --gif)
// and how its modules are wired (--module-rotation, --module-mirror,
// --chain-input, --panel-rotation),
// the stimuli a real clock can give too (--input, --i2c-device), the way to
// the GPIO lines (--no-sysfs-gpio, --gpio), and --list-boards, --help and
// --version.
//
// A program lists its own options beside them and parses its command line
// with parseSimOptions, which applies the shared ones to a BoardBuilder as
// they come and hands each of the program's own to a callback, in the order
// given. Options are long ones only and end at "--" or at the first
// argument that does not begin with "--" (a text may begin with one dash);
// abbreviations and --name=value are taken as getopt_long takes them.
//
//     sim::BoardBuilder builder = sim::VirtualBoard::make();
//     sim::SharedOptions shared;
//     sim::SharedSet set;  set.panel = true; set.usage = kUsage; set.help = kHelp;
//     sim::OptionsParse p = sim::parseSimOptions(argc, argv, {{"mine", false}}, builder, shared,
//                                                [&](int own, const std::string& value) { ... }, set);
//     if (!p.error.empty()) ...usage error...; else if (p.exitStatus >= 0) return p.exitStatus;
//     ... argv[p.next] is the first argument after the options ...
//     FILE* trace; if (!sim::applySharedOptions(shared, builder, &trace, &message)) ...
//
// The parsers in this library are the programs' own: the model
// (virtual_board) holds none of them.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "panel_layout.h"
#include "stimulus.h"
#include "virtual_board.h"

namespace sim {

// Which options beyond the board's, the trace and the clock a program takes.
struct SharedSet {
    bool chain = false;           // --modules N, --no-spi, --spi-device PATH, --cs-pin PIN
    bool spiDeviceInDev = false;  // --spi-device only directly under /dev/
    bool csPinSpi = false;        // --cs-pin spi: LOAD on the device's own chip select
    bool panel = false;           // --view, --no-view, --gif FILE
    // --module-rotation 0|90|180|270, --module-mirror no|yes,
    // --chain-input right|left, --panel-rotation 0|180
    bool wiring = false;
    bool input = false;      // --input PIN:LEVEL@MS[,LEVEL@MS...]
    bool i2cDevice = false;  // --i2c-device BUS:ADDR[:HEXBYTES]
    bool gpio = false;       // --no-sysfs-gpio, --gpio auto|sysfs|cdev
    // With a usage line, --list-boards and --help too: the help printed as
    // printHelp prints it.
    const char* usage = nullptr;
    const char* help = nullptr;
    bool helpWithShared = false;
    // With the program's name, --version too: "NAME VERSION", the
    // project's version.
    const char* program = nullptr;
    // --fast taken only to be refused: its help leaves it out.
    bool fastRefused = false;
};

// What the shared options set beside the builder.
struct SharedOptions {
    std::string traceFile;  // --trace FILE; empty: none
    bool fast = false;      // --fast: the virtual clock
    int modules = -1;       // --modules N (applied); -1: not given
    std::string spiDevice;  // --spi-device PATH (applied); empty: not given
    int view = -1;          // 1 --view, 0 --no-view; -1: when standard output is a terminal
    std::string gifFile;    // --gif FILE; empty: none
    PanelWiring wiring;     // how the panel's modules are wired and mounted
    // --input's, in the order given; a program adds its own stimuli here
    // in turn.
    std::vector<Stimulus> stimuli;
    std::vector<int> i2cBuses;  // the buses --i2c-device named (applied), each once
    // --gpio: GVN_GPIO_AUTO, _SYSFS or _CDEV for the program to hand the
    // library; -1 when not given. (--no-sysfs-gpio is the builder's.)
    int gpio = -1;
};

// One of a program's own options: its long name without the dashes, and
// whether it takes a value.
struct ProgramOption {
    const char* name;
    bool takesValue;
};

// Handles the program's own option number index (into the list given) with
// its value ("" for none). Returns -1 to go on, or a status to end the
// program with at once (it has printed what it had to, a usage error's
// message included).
using ProgramOptionHandler = std::function<int(int index, const std::string& value)>;

struct OptionsParse {
    int next = 1;         // argv index of the first argument after the options
    int exitStatus = -1;  // >= 0: end with it (--help, --list-boards, a handler)
    std::string error;    // non-empty: a usage error, this message
};

// Parses argv[1…] from the start. Errors name the option as it was given:
// "unknown board \"X\" (see --list-boards)", "--gpiochip needs ...",
// "--trace needs a FILE", "--modules needs a number from 1 to 64", "NAME
// needs a value", "unknown or ambiguous option NAME", and stimulus.h's.
OptionsParse parseSimOptions(int argc, char** argv, const std::vector<ProgramOption>& own,
                             BoardBuilder& builder, SharedOptions& shared,
                             const ProgramOptionHandler& handler, const SharedSet& set = SharedSet());

// After the parse: the real clock unless --fast, and the trace file opened
// and given to the builder (*trace null without --trace). False with
// *error set when the trace file, or the --gif file (checked by
// outputFileProblem, before the run that writes it at its end), cannot be
// written.
bool applySharedOptions(const SharedOptions& shared, BoardBuilder& builder, FILE** trace, std::string* error);

// "" when a file can be opened for writing at path (created or not), else
// "cannot write PATH: REASON". An existing file is left untouched.
std::string outputFileProblem(const std::string& path);

// A whole number from min (0 or more) to max: decimal digits alone, leading
// zeros too, or with hex also 0x-hex; no sign, blank or trailing text, and
// no value past max however many digits. False, *value untouched, otherwise.
bool parseNumber(const std::string& text, int64_t min, int64_t max, bool hex, int64_t* value);

// The help lines of the board options, the trace and the clock, two columns
// as the programs' help has them.
extern const char kSharedOptionsHelp[];

// The help lines of the panel wiring options (--module-rotation,
// --module-mirror, --chain-input, --panel-rotation), for the programs that
// take them to place in their help.
extern const char kWiringOptionsHelp[];

// What --list-boards, --help and --version do; each returns the status to
// end with (0). printHelp prints the usage line, a blank line and help, with
// kSharedOptionsHelp in place of its %s when withShared; printVersion the
// program's name and the project's version.
int listBoards();
int printVersion(const char* program);
int printHelp(const char* usage, const char* help, bool withShared, bool withoutFast = false);

}  // namespace sim
