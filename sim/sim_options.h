// The options every program on the virtual board shares: which board and
// how the system names it (--board, --machine-id, --no-machine-id,
// --dt-model, --gpiochip), the trace (--trace) and the clock (--fast).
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
//     sim::OptionsParse p = sim::parseSimOptions(argc, argv, {{"help", false}}, builder, shared,
//                                                [&](int own, const std::string& value) { ... });
//     if (!p.error.empty()) ...usage error...; else if (p.exitStatus >= 0) return p.exitStatus;
//     ... argv[p.next] is the first argument after the options ...
//     FILE* trace; if (!sim::applySharedOptions(shared, builder, &trace, &message)) ...
#pragma once

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "virtual_board.h"

namespace sim {

// What the shared options set beside the builder.
struct SharedOptions {
    std::string traceFile;  // --trace FILE; empty: none
    bool fast = false;      // --fast: the virtual clock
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
    int exitStatus = -1;  // >= 0: a handler asked to end with it
    std::string error;    // non-empty: a usage error, this message
};

// Parses argv[1…] from the start. Errors name the option as it was given:
// "unknown board \"X\" (see --list-boards)", "--gpiochip needs ...",
// "--trace needs a FILE", "NAME needs a value", "unknown or ambiguous
// option NAME".
OptionsParse parseSimOptions(int argc, char** argv, const std::vector<ProgramOption>& own,
                             BoardBuilder& builder, SharedOptions& shared,
                             const ProgramOptionHandler& handler);

// After the parse: the real clock unless --fast, and the trace file opened
// and given to the builder (*trace null without --trace). False with
// *error set when the trace file cannot be written.
bool applySharedOptions(const SharedOptions& shared, BoardBuilder& builder, FILE** trace, std::string* error);

// The help lines of the shared options, two columns as the programs' help
// has them.
extern const char kSharedOptionsHelp[];

// What --list-boards and --help do in each program; both return the status
// to end with (0). printHelp prints the usage line, a blank line and help,
// with kSharedOptionsHelp in place of its %s when withShared.
int listBoards();
int printHelp(const char* usage, const char* help, bool withShared);

}  // namespace sim
