#include "sim_options.h"

#include <errno.h>
#include <getopt.h>
#include <string.h>

#include "trace_format.h"

namespace sim {

const char kSharedOptionsHelp[] =
    "  --board NAME          the board, a name of --list-boards (default Raspberry Pi)\n"
    "  --machine-id TEXT     /run/machine.id holds exactly TEXT (C escapes \\n \\\\ \\xHH)\n"
    "  --no-machine-id       no /run/machine.id\n"
    "  --dt-model TEXT       /proc/device-tree/model holds TEXT and a NUL\n"
    "  --gpiochip LABEL:BASE:NGPIO\n"
    "                        a GPIO controller at BASE; the board's lines of the\n"
    "                        controller of that label move there (repeatable)\n"
    "  --trace FILE          one line per kernel call to FILE\n"
    "  --fast                a virtual clock: no real sleeping\n";

namespace {

enum Shared { kBoard, kMachineId, kNoMachineId, kDtModel, kGpiochip, kTrace, kFast, kSharedCount };
const ProgramOption kShared[kSharedCount] = {
    {"board", true},    {"machine-id", true}, {"no-machine-id", false}, {"dt-model", true},
    {"gpiochip", true}, {"trace", true},      {"fast", false},
};
// getopt_long's codes: the shared options from here, the program's after.
const int kFirstCode = 256;

// Decimal digits alone, at most 9 of them: a chip's lines and those the
// table moves onto it keep within an int.
bool decimal(const std::string& text, int* value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoi(text);
    return true;
}

// LABEL:BASE:NGPIO; the label may hold colons itself.
bool parseChip(const std::string& text, std::string* label, int* base, int* ngpio)
{
    const size_t last = text.rfind(':');
    const size_t middle =
        last == std::string::npos || last == 0 ? std::string::npos : text.rfind(':', last - 1);
    if (middle == std::string::npos || middle == 0 ||
        !decimal(text.substr(middle + 1, last - middle - 1), base) ||
        !decimal(text.substr(last + 1), ngpio) || *ngpio < 1)
        return false;
    *label = text.substr(0, middle);
    return true;
}

// One shared option: "" when applied, else the usage error.
std::string applyShared(int option, const std::string& name, const std::string& arg, BoardBuilder& builder,
                        SharedOptions& shared)
{
    switch (option) {
    case kBoard:
        if (BoardBuilder::findBoard(arg) < 0)
            return "unknown board \"" + arg + "\" (see --list-boards)";
        builder.board(arg);
        return "";
    case kMachineId:
    case kDtModel: {
        std::string content;
        if (!unescape(arg, &content))
            return name + " needs a TEXT with valid escapes (\\n \\t \\r \\\\ \\\" \\xHH)";
        if (option == kMachineId)
            builder.machineId(content);
        else
            builder.deviceTreeModel(content);
        return "";
    }
    case kNoMachineId: builder.noMachineId(); return "";
    case kGpiochip: {
        std::string label;
        int base, ngpio;
        if (!parseChip(arg, &label, &base, &ngpio))
            return "--gpiochip needs LABEL:BASE:NGPIO (decimal, up to 9 digits: BASE 0 or more, NGPIO 1 or "
                   "more)";
        builder.gpiochip(label, base, ngpio);
        return "";
    }
    case kTrace:
        if (arg.empty())
            return "--trace needs a FILE";
        shared.traceFile = arg;
        return "";
    case kFast: shared.fast = true; return "";
    }
    return "";
}

}  // namespace

OptionsParse parseSimOptions(int argc, char** argv, const std::vector<ProgramOption>& own,
                             BoardBuilder& builder, SharedOptions& shared,
                             const ProgramOptionHandler& handler)
{
    std::vector<struct option> table;
    for (int i = 0; i < kSharedCount; i++)
        table.push_back({kShared[i].name, kShared[i].takesValue ? required_argument : no_argument, nullptr,
                         kFirstCode + i});
    for (size_t i = 0; i < own.size(); i++)
        table.push_back({own[i].name, own[i].takesValue ? required_argument : no_argument, nullptr,
                         kFirstCode + kSharedCount + static_cast<int>(i)});
    table.push_back({nullptr, 0, nullptr, 0});

    OptionsParse result;
    opterr = 0;
    optind = 1;
    while (optind < argc && strncmp(argv[optind], "--", 2) == 0) {
        if (strcmp(argv[optind], "--") == 0) {
            optind++;
            break;
        }
        const std::string given = argv[optind];
        const int code = getopt_long(argc, argv, "+:", table.data(), nullptr);
        const std::string arg = optarg != nullptr ? optarg : "";
        const std::string name = given.substr(0, given.find('='));
        if (code == ':') {
            result.error = name + " needs a value";
            return result;
        }
        const int index = code - kFirstCode;
        if (index < 0 || index >= kSharedCount + static_cast<int>(own.size())) {
            result.error = "unknown or ambiguous option " + name;
            return result;
        }
        if (index < kSharedCount) {
            result.error = applyShared(index, name, arg, builder, shared);
            if (!result.error.empty())
                return result;
        } else {
            result.exitStatus = handler(index - kSharedCount, arg);
            if (result.exitStatus >= 0)
                return result;
        }
    }
    result.next = optind;
    return result;
}

bool applySharedOptions(const SharedOptions& shared, BoardBuilder& builder, FILE** trace, std::string* error)
{
    if (!shared.fast)
        builder.realClock();
    *trace = nullptr;
    if (shared.traceFile.empty())
        return true;
    *trace = fopen(shared.traceFile.c_str(), "w");
    if (*trace == nullptr) {
        *error = "cannot write " + shared.traceFile + ": " + strerror(errno);
        return false;
    }
    builder.traceTo(*trace);
    return true;
}

int listBoards()
{
    for (const std::string& board : BoardBuilder::boardNames())
        printf("%s\n", board.c_str());
    return 0;
}

int printHelp(const char* usage, const char* help, bool withShared)
{
    fputs(usage, stdout);
    fputs("\n", stdout);
    if (withShared)
        printf(help, kSharedOptionsHelp);
    else
        fputs(help, stdout);
    return 0;
}

}  // namespace sim
