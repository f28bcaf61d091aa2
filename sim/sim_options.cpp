/*
 * Parses the long options that the virtual-board programs share, using getopt_long. Each shared
 * option is applied to a BoardBuilder or to SharedOptions as it comes, and each of the program's
 * own options goes to its handler. The getopt table is rebuilt per call from kShared, filtered by
 * the SharedSet, followed by the program's list. Codes start at 256, so a code minus kFirstCode
 * indexes the shared enum first and the program's list after it. applySharedOptions is meant to
 * follow a finished parse: it checks the --gif file, chooses the clock and opens the trace.
 * parseNumber is the digit parser all numeric checks share.
 */
#include "sim_options.h"

#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "gorvane_header_pins.h"
#include "trace_format.h"

namespace sim {

// The --fast line here must match kFastHelp character for character, since printHelp finds and
// cuts it by exact text.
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
// Not printed in this file; a program places it in its own help text.
const char kWiringOptionsHelp[] =
    "  --module-rotation DEGREES\n"
    "                        each module turned 0, 90, 180 or 270 degrees\n"
    "                        clockwise (default 0)\n"
    "  --module-mirror no|yes\n"
    "                        each module mirrored left to right (default no)\n"
    "  --chain-input right|left\n"
    "                        the end of the panel where the data enters (default\n"
    "                        right)\n"
    "  --panel-rotation 0|180\n"
    "                        the whole panel mounted upside down (default 0)\n";
static const char kFastHelp[] = "  --fast                a virtual clock: no real sleeping\n";

namespace {

// Each value is both an index into kShared and, plus kFirstCode, a getopt_long code, so the order
// must match kShared entry for entry; kSharedCount sizes that array.
enum Shared {
    kBoard,
    kMachineId,
    kNoMachineId,
    kDtModel,
    kGpiochip,
    kTrace,
    kFast,
    kModules,
    kNoSpi,
    kSpiDevice,
    kCsPin,
    kView,
    kNoView,
    kGif,
    kModuleRotation,
    kModuleMirror,
    kChainInput,
    kPanelRotation,
    kInput,
    kI2cDevice,
    kNoSysfsGpio,
    kGpio,
    kListBoards,
    kHelp,
    kVersion,
    kSharedCount
};
// Names are without dashes, in the enum's order. Through taken's default case, board, machine-id,
// no-machine-id, dt-model, gpiochip, trace and fast are offered to every program.
const ProgramOption kShared[kSharedCount] = {
    {"board", true},         {"machine-id", true},   {"no-machine-id", false},
    {"dt-model", true},      {"gpiochip", true},     {"trace", true},
    {"fast", false},         {"modules", true},      {"no-spi", false},
    {"spi-device", true},    {"cs-pin", true},       {"view", false},
    {"no-view", false},      {"gif", true},          {"module-rotation", true},
    {"module-mirror", true}, {"chain-input", true},  {"panel-rotation", true},
    {"input", true},         {"i2c-device", true},   {"no-sysfs-gpio", false},
    {"gpio", true},          {"list-boards", false}, {"help", false},
    {"version", false},
};
// getopt_long's codes: the shared options from here, the program's after.
const int kFirstCode = 256;

// Upper bound for --modules, quoted in its error message too.
const int kMaxModules = 64;

// /dev/spidevB.C, as spidev names its devices.
bool spidevName(const std::string& path)
{
    const std::string prefix = "/dev/spidev";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string name = path.substr(prefix.size());
    const size_t dot = name.find('.');
    auto decimal = [](const std::string& text) {
        return !text.empty() && text.size() <= 5 &&
               text.find_first_not_of("0123456789") == std::string::npos;
    };
    // Needs one dot with one to five decimal digits on each side. /dev/spidev0.1 passes,
    // /dev/spidev.1 fails on the empty bus, and /dev/spidev0.1.2 fails because the part after the
    // first dot holds another dot.
    return dot != std::string::npos && decimal(name.substr(0, dot)) && decimal(name.substr(dot + 1));
}

// --gpio's words, by gorvane.h's GVN_GPIO_* value.
const char* const kGpioWays[3] = {"auto", "sysfs", "cdev"};

// Decides whether an option enters the getopt table for this program. The grouped options follow
// their SharedSet flag, --list-boards and --help need a usage text, and --version needs a program
// name.
bool taken(int option, const SharedSet& set)
{
    switch (option) {
    case kModules:
    case kNoSpi:
    case kSpiDevice:
    case kCsPin: return set.chain;
    case kView:
    case kNoView:
    case kGif: return set.panel;
    case kModuleRotation:
    case kModuleMirror:
    case kChainInput:
    case kPanelRotation: return set.wiring;
    case kInput: return set.input;
    case kI2cDevice: return set.i2cDevice;
    case kNoSysfsGpio:
    case kGpio: return set.gpio;
    case kListBoards:
    case kHelp: return set.usage != nullptr;
    case kVersion: return set.program != nullptr;
    default: return true;
    }
}

// The largest base and line count: a chip's lines, and those the table
// moves onto it, keep within an int.
const int64_t kMostChipNumber = 999999999;

// Decimal digits alone, up to kMostChipNumber.
bool decimal(const std::string& text, int* value)
{
    int64_t n;
    // Hex is off, so signs, blanks and 0x are refused, and the bound keeps the value inside int
    // for the cast.
    if (!parseNumber(text, 0, kMostChipNumber, false, &n))
        return false;
    *value = static_cast<int>(n);
    return true;
}

// Degrees are a number as any other (leading zeros too); the wiring's
// parsers take them as the command's keys write them.
std::string degrees(const std::string& text)
{
    int64_t n;
    // Rewrites a number up to 360 without leading zeros, so "0090" becomes "90". Anything else
    // passes through unchanged for the wiring parser to reject.
    return parseNumber(text, 0, 360, false, &n) ? std::to_string(n) : text;
}

// LABEL:BASE:NGPIO; the label may hold colons itself.
bool parseChip(const std::string& text, std::string* label, int* base, int* ngpio)
{
    const size_t last = text.rfind(':');
    const size_t middle =
        last == std::string::npos || last == 0 ? std::string::npos : text.rfind(':', last - 1);
    // Splits at the last two colons, so "gpio:a:0:54" gives label "gpio:a", base 0 and ngpio 54.
    // last == 0 is tested first so that last - 1 never wraps. An empty label (middle at 0), or an
    // empty BASE or NGPIO, is refused.
    if (middle == std::string::npos || middle == 0 ||
        !decimal(text.substr(middle + 1, last - middle - 1), base) ||
        !decimal(text.substr(last + 1), ngpio) || *ngpio < 1)
        return false;
    *label = text.substr(0, middle);
    return true;
}

std::string range(int first, int last) { return std::to_string(first) + " to " + std::to_string(last); }

// Reached from applyShared for the four chain codes. Each accepted value goes to the builder at
// once, and --modules and --spi-device are also recorded in shared for the program to read.
std::string applyChain(int option, const std::string& arg, const SharedSet& set, BoardBuilder& builder,
                       SharedOptions& shared)
{
    int64_t n;
    switch (option) {
    case kModules:
        if (!parseNumber(arg, 1, kMaxModules, false, &n))
            return "--modules needs a number from " + range(1, kMaxModules);
        shared.modules = static_cast<int>(n);
        builder.modules(shared.modules);
        return "";
    case kNoSpi: builder.noSpi(); return "";
    case kSpiDevice:
        // vboard binds the device in its /dev in place of the host's: a
        // spidev name alone, so no other device of the host is shadowed.
        if (set.spiDeviceInDev) {
            if (!spidevName(arg))
                return "--spi-device needs a spidev PATH, /dev/spidevBUS.CS (BUS and CS decimal)";
        } else if (arg.compare(0, 5, "/dev/") != 0 || arg.size() == 5) {
            return "--spi-device needs a PATH under /dev/";
        }
        builder.chainOn(arg);
        shared.spiDevice = arg;
        return "";
    case kCsPin:
        // With csPinSpi the word spi selects chip-select latching instead of a header pin. A
        // number is checked against the header's pin range, and the message mentions spi only when
        // it is allowed.
        if (set.csPinSpi && arg == "spi") {
            builder.loadOnChipSelect();
            return "";
        }
        if (!parseNumber(arg, gvn::kFirstHeaderPin, gvn::kLastHeaderPin, false, &n))
            return "--cs-pin needs a header PIN from " + range(gvn::kFirstHeaderPin, gvn::kLastHeaderPin) +
                   (set.csPinSpi ? ", or spi" : "");
        builder.loadPin(static_cast<int>(n));
        return "";
    }
    return "";
}

// One shared option: "" when applied, else the usage error.
std::string applyShared(int option, const std::string& name, const std::string& arg, const SharedSet& set,
                        BoardBuilder& builder, SharedOptions& shared)
{
    switch (option) {
    case kBoard:
        // A negative result from findBoard means no board has that name; the check comes before
        // builder.board, so an unknown name stops the parse with nothing applied.
        if (BoardBuilder::findBoard(arg) < 0)
            return "unknown board \"" + arg + "\" (see --list-boards)";
        builder.board(arg);
        return "";
    case kMachineId:
    case kDtModel: {
        std::string content;
        // unescape turns C escapes into bytes. The error uses name as typed, so an abbreviated
        // option is echoed back in its abbreviated form.
        if (!unescape(arg, &content))
            return name + " needs a TEXT with valid escapes (\\n \\t \\r \\\\ \\\" \\xHH)";
        if (option == kMachineId)
            builder.machineId(content);
        else
            builder.deviceTreeModel(content);
        return "";
    }
    case kNoMachineId: builder.noMachineId(); return "";
    case kNoSysfsGpio: builder.noSysfsGpio(); return "";
    case kGpio:
        // The position of the matching word is stored, following the GVN_GPIO_* order that
        // kGpioWays keeps; "cdev" stores 2.
        for (int way = 0; way < 3; way++) {
            if (arg == kGpioWays[way]) {
                shared.gpio = way;
                return "";
            }
        }
        return "--gpio needs auto, sysfs or cdev";
    case kGpiochip: {
        std::string label;
        int base, ngpio;
        if (!parseChip(arg, &label, &base, &ngpio))
            return "--gpiochip needs LABEL:BASE:NGPIO (decimal: BASE 0 to " +
                   std::to_string(kMostChipNumber) + ", NGPIO 1 to " + std::to_string(kMostChipNumber) + ")";
        builder.gpiochip(label, base, ngpio);
        return "";
    }
    case kTrace:
        // An empty FILE comes only from --trace= or an empty argument. The file itself is opened
        // later, by applySharedOptions.
        if (arg.empty())
            return "--trace needs a FILE";
        shared.traceFile = arg;
        return "";
    case kFast: shared.fast = true; return "";
    case kModules:
    case kNoSpi:
    case kSpiDevice:
    case kCsPin: return applyChain(option, arg, set, builder, shared);
    // view stays -1 when neither option is given, and the later of --view and --no-view wins.
    case kView: shared.view = 1; return "";
    case kNoView: shared.view = 0; return "";
    case kGif:
        if (arg.empty())
            return "--gif needs a FILE";
        shared.gifFile = arg;
        return "";
    case kModuleRotation:
        // degrees runs first, so "090" reaches the parser as "90".
        return parseModuleRotation(degrees(arg), &shared.wiring)
                   ? ""
                   : "--module-rotation needs 0, 90, 180 or 270";
    case kModuleMirror:
        return parseModuleMirror(arg, &shared.wiring) ? "" : "--module-mirror needs no or yes";
    case kChainInput: return parseChainInput(arg, &shared.wiring) ? "" : "--chain-input needs right or left";
    case kPanelRotation:
        return parsePanelRotation(degrees(arg), &shared.wiring) ? "" : "--panel-rotation needs 0 or 180";
    case kInput: {
        Stimulus input;
        // The stimulus is appended only when it parses; otherwise the parser's message is returned
        // as it stands.
        const std::string error = parseInputStimulus(arg, &input);
        if (error.empty())
            shared.stimuli.push_back(input);
        return error;
    }
    case kI2cDevice: {
        I2cDeviceStimulus device;
        const std::string error = parseI2cDeviceStimulus(arg, &device);
        if (!error.empty())
            return error;
        // Every --i2c-device adds a device to the builder. i2cBuses keeps each bus once, in order
        // of first mention, so buses 1, 1 and 3 give {1, 3}.
        builder.i2cDevice(device.bus, device.address, device.registers);
        if (std::find(shared.i2cBuses.begin(), shared.i2cBuses.end(), device.bus) == shared.i2cBuses.end())
            shared.i2cBuses.push_back(device.bus);
        return "";
    }
    }
    return "";
}

}  // namespace

bool parseNumber(const std::string& text, int64_t min, int64_t max, bool hex, int64_t* value)
{
    // 0x needs at least one digit after it: "0x" alone is read as decimal and fails on the x, and
    // "0x1F" is read as hex.
    const bool inHex = hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t from = inHex ? 2 : 0;
    const int base = inHex ? 16 : 10;
    // Only empty text reaches this, since the prefix path needs more than two characters.
    if (text.size() == from)
        return false;
    int64_t n = 0;
    for (size_t i = from; i < text.size(); i++) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (inHex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (inHex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Past max already: more digits only make it larger.
        if (digit > max || n > (max - digit) / base)
            return false;
        // The check just above keeps n * base + digit at or below max, so nothing overflows. digit
        // > max guards the case where max is below 9, where (max - digit) would go negative and
        // its division round toward zero. With max 64, reading "65": n is 6 and (64 - 5) / 10 is
        // 5, so it is refused.
        n = n * base + digit;
    }
    // min is checked only after all digits are read, so "0" fails here against min 1.
    if (n < min)
        return false;
    *value = n;
    return true;
}

OptionsParse parseSimOptions(int argc, char** argv, const std::vector<ProgramOption>& own,
                             BoardBuilder& builder, SharedOptions& shared,
                             const ProgramOptionHandler& handler, const SharedSet& set)
{
    // Program options get codes after all kSharedCount shared ones, so index - kSharedCount is the
    // position in own.
    std::vector<struct option> table;
    for (int i = 0; i < kSharedCount; i++) {
        if (taken(i, set))
            table.push_back({kShared[i].name, kShared[i].takesValue ? required_argument : no_argument,
                             nullptr, kFirstCode + i});
    }
    for (size_t i = 0; i < own.size(); i++)
        table.push_back({own[i].name, own[i].takesValue ? required_argument : no_argument, nullptr,
                         kFirstCode + kSharedCount + static_cast<int>(i)});
    // getopt_long needs the all-null entry to find the end of the table.
    table.push_back({nullptr, 0, nullptr, 0});

    OptionsParse result;
    // opterr 0 keeps getopt quiet so the messages here are the only ones; optind 1 starts the scan
    // at argv[1].
    opterr = 0;
    optind = 1;
    // Stops at the first argument not beginning with "--", so "-5" or a file name ends the
    // options. The "+" in the option string also keeps getopt from permuting argv.
    while (optind < argc && strncmp(argv[optind], "--", 2) == 0) {
        if (strcmp(argv[optind], "--") == 0) {
            optind++;
            break;
        }
        const std::string given = argv[optind];
        // The leading ':' makes a missing value return ':' instead of '?', which the next check
        // turns into "NAME needs a value".
        const int code = getopt_long(argc, argv, "+:", table.data(), nullptr);
        const std::string arg = optarg != nullptr ? optarg : "";
        // Taken up to '=', so "--trace=x" is reported as "--trace", and an abbreviation as it was
        // typed.
        const std::string name = given.substr(0, given.find('='));
        if (code == ':') {
            result.error = name + " needs a value";
            return result;
        }
        const int index = code - kFirstCode;
        // '?' for an unknown or ambiguous name falls outside the range of table codes.
        if (index < 0 || index >= kSharedCount + static_cast<int>(own.size())) {
            result.error = "unknown or ambiguous option " + name;
            return result;
        }
        // These end the parse with a status, even after earlier options have already been applied
        // to the builder.
        if (index == kListBoards || index == kHelp) {
            result.exitStatus =
                index == kListBoards ? listBoards() : printHelp(set.usage, set.help, set.helpWithShared, set.fastRefused);
            return result;
        }
        if (index == kVersion) {
            result.exitStatus = printVersion(set.program);
            return result;
        }
        if (index < kSharedCount) {
            result.error = applyShared(index, name, arg, set, builder, shared);
            if (!result.error.empty())
                return result;
        } else {
            // A handler's -1 continues; 0 or more ends the parse with that status.
            result.exitStatus = handler(index - kSharedCount, arg);
            if (result.exitStatus >= 0)
                return result;
        }
    }
    // After a "--" the index has already moved past it, so next points at the first operand.
    result.next = optind;
    return result;
}

std::string outputFileProblem(const std::string& path)
{
    // Created only to learn whether it can be, and removed again: the
    // file is written at the end, and a run that never gets there should
    // not leave an empty one behind.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        close(fd);
        unlink(path.c_str());
        return "";
    }
    if (errno == EEXIST)
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return "cannot write " + path + ": " + strerror(errno);
    close(fd);
    return "";
}

bool applySharedOptions(const SharedOptions& shared, BoardBuilder& builder, FILE** trace, std::string* error)
{
    // The --gif check comes first, so a path that cannot be written fails before the clock or the
    // trace is touched.
    if (!shared.gifFile.empty()) {
        *error = outputFileProblem(shared.gifFile);
        if (!error->empty())
            return false;
    }
    if (!shared.fast)
        builder.realClock();
    *trace = nullptr;
    if (shared.traceFile.empty()) {
        builder.untraced();  // kept in memory, a long run's trace would grow without end
        return true;
    }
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

int printVersion(const char* program)
{
    printf("%s %s\n", program, MARQUEE_VERSION);
    return 0;
}

int printHelp(const char* usage, const char* help, bool withShared, bool withoutFast)
{
    fputs(usage, stdout);
    fputs("\n", stdout);
    std::string shared = kSharedOptionsHelp;
    // The fast line is found by exact text and cut only when withoutFast. help is used as a printf
    // format with one %s when withShared, so any other % in it must be doubled.
    const size_t fast = shared.find(kFastHelp);
    if (withoutFast && fast != std::string::npos)
        shared.erase(fast, strlen(kFastHelp));
    if (withShared)
        printf(help, shared.c_str());
    else
        fputs(help, stdout);
    return 0;
}

}  // namespace sim
