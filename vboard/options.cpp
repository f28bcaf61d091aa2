#include "options.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "trace_format.h"

namespace vboard {

static const char kUsage[] =
    "usage: vboard [--board NAME] [--machine-id TEXT | --no-machine-id] [--gpiochip LABEL:BASE:NGPIO]...\n"
    "              [--modules N] [--no-spi] [--spi-device PATH] [--cs-pin PIN|spi]\n"
    "              [--i2c-device BUS:ADDR[:HEXBYTES]]... [--input PIN:LEVEL@MS[,...]]...\n"
    "              [--trace FILE] [--view | --no-view] -- COMMAND [ARG...]\n"
    "       vboard --list-boards | --help\n";

static const char kHelp[] =
    "Runs COMMAND unchanged on a virtual board: in a private mount namespace where\n"
    "the board's files (/sys/class/gpio, the spidev and i2c-dev devices,\n"
    "/run/machine.id) are at their real paths, served by the virtual board. Exits\n"
    "with COMMAND's status (128+N when signal N ended it).\n"
    "\n"
    "  --board NAME          the board, a name of --list-boards (default Raspberry Pi)\n"
    "  --machine-id TEXT     /run/machine.id holds exactly TEXT (C escapes \\n \\\\ \\xHH)\n"
    "  --no-machine-id       no /run/machine.id\n"
    "  --gpiochip LABEL:BASE:NGPIO\n"
    "                        a GPIO controller at BASE; the board's lines of the\n"
    "                        controller of that label move there (repeatable)\n"
    "  --modules N           MAX7219 modules on the chain, 1 to 64 (default 4)\n"
    "  --no-spi              no spidev device at all\n"
    "  --spi-device PATH     the spidev device that carries the chain (default\n"
    "                        /dev/spidev1.1)\n"
    "  --cs-pin PIN          the header pin wired to the modules' LOAD (default 24);\n"
    "                        spi: the SPI device's own chip select (as luma.led_matrix\n"
    "                        drives them)\n"
    "  --i2c-device BUS:ADDR[:HEXBYTES]\n"
    "                        a register-file device on /dev/i2c-BUS at ADDR (0x03 to\n"
    "                        0x77), its registers from 0x00 on set to HEXBYTES\n"
    "                        (repeatable)\n"
    "  --input PIN:LEVEL@MS[,...]\n"
    "                        header PIN's input goes to LEVEL (0 or 1) MS real\n"
    "                        milliseconds after COMMAND starts (repeatable)\n"
    "  --trace FILE          one line per call that reaches the board, to FILE\n"
    "  --view                draw the panel in the terminal (the default on a terminal)\n"
    "  --no-view             do not draw it\n"
    "  --list-boards         print the names of the boards and exit\n"
    "  --help                print this help and exit\n"
    "\n"
    "Needs root, or unprivileged user namespaces, and /dev/fuse.\n";

static int usageError(const std::string& message)
{
    if (!message.empty())
        fprintf(stderr, "vboard: %s\n", message.c_str());
    fputs(kUsage, stderr);
    return 2;
}

static bool decimal(const std::string& text, int* value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoi(text);
    return true;
}

// A number as C writes it: decimal, or hex after 0x.
static bool number(const std::string& text, long* value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    *value = strtol(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && text[0] != '-' && text[0] != '+' && text[0] != ' ';
}

static bool parseChip(const std::string& text, std::string* label, int* base, int* ngpio)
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

// BUS:ADDR[:HEXBYTES]
static bool parseI2cDevice(const std::string& text, int* bus, int* address, std::vector<uint8_t>* registers)
{
    const size_t first = text.find(':');
    if (first == std::string::npos)
        return false;
    const size_t second = text.find(':', first + 1);
    long a;
    if (!decimal(text.substr(0, first), bus) ||
        !number(text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1),
                &a) ||
        a < 0x03 || a > 0x77)
        return false;
    *address = static_cast<int>(a);
    registers->clear();
    if (second != std::string::npos) {
        const std::string hex = text.substr(second + 1);
        if (hex.size() % 2 != 0 || hex.size() > 512 ||
            hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        for (size_t i = 0; i < hex.size(); i += 2)
            registers->push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// PIN:LEVEL@MS[,LEVEL@MS...] or PIN:LEVEL@MS,PIN:LEVEL@MS: a change without
// a pin is for the pin before it.
static bool parseInputs(const std::string& text, std::vector<InputChange>* inputs)
{
    int pin = -1;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(start, end - start);
        const size_t colon = item.find(':');
        if (colon != std::string::npos) {
            if (!decimal(item.substr(0, colon), &pin) || pin < 1 || pin > 50)
                return false;
            item = item.substr(colon + 1);
        }
        const size_t at = item.find('@');
        int level, ms;
        if (pin < 0 || at == std::string::npos || !decimal(item.substr(0, at), &level) || level > 1 ||
            !decimal(item.substr(at + 1), &ms))
            return false;
        inputs->push_back(InputChange{pin, level, ms});
        start = end + 1;
    }
    return true;
}

int parseOptions(int argc, char** argv, Options* o)
{
    enum Option {
        kBoard = 256,
        kMachineId,
        kNoMachineId,
        kGpiochip,
        kModules,
        kNoSpi,
        kSpiDevice,
        kCsPin,
        kI2cDevice,
        kInput,
        kTrace,
        kView,
        kNoView,
        kListBoards,
        kHelpOption,
    };
    static const struct option kOptions[] = {
        {"board", required_argument, nullptr, kBoard},
        {"machine-id", required_argument, nullptr, kMachineId},
        {"no-machine-id", no_argument, nullptr, kNoMachineId},
        {"gpiochip", required_argument, nullptr, kGpiochip},
        {"modules", required_argument, nullptr, kModules},
        {"no-spi", no_argument, nullptr, kNoSpi},
        {"spi-device", required_argument, nullptr, kSpiDevice},
        {"cs-pin", required_argument, nullptr, kCsPin},
        {"i2c-device", required_argument, nullptr, kI2cDevice},
        {"input", required_argument, nullptr, kInput},
        {"trace", required_argument, nullptr, kTrace},
        {"view", no_argument, nullptr, kView},
        {"no-view", no_argument, nullptr, kNoView},
        {"list-boards", no_argument, nullptr, kListBoards},
        {"help", no_argument, nullptr, kHelpOption},
        {nullptr, 0, nullptr, 0},
    };
    o->builder.chainOn(o->spiDevice).realClock();
    opterr = 0;
    optind = 1;
    bool dashes = false;
    while (optind < argc && strncmp(argv[optind], "--", 2) == 0) {
        if (strcmp(argv[optind], "--") == 0) {
            optind++;
            dashes = true;
            break;
        }
        const char* given = argv[optind];
        const int option = getopt_long(argc, argv, "+:", kOptions, nullptr);
        const std::string arg = optarg != nullptr ? optarg : "";
        const std::string name = std::string(given).substr(0, std::string(given).find('='));
        switch (option) {
        case kBoard:
            if (sim::BoardBuilder::findBoard(arg) < 0)
                return usageError("unknown board \"" + arg + "\" (see --list-boards)");
            o->builder.board(arg);
            break;
        case kMachineId: {
            std::string content;
            if (!sim::unescape(arg, &content))
                return usageError(name + " needs a TEXT with valid escapes (\\n \\t \\r \\\\ \\\" \\xHH)");
            o->builder.machineId(content);
            o->machineId = true;
            break;
        }
        case kNoMachineId:
            o->builder.noMachineId();
            o->machineId = false;
            break;
        case kGpiochip: {
            std::string label;
            int base, ngpio;
            if (!parseChip(arg, &label, &base, &ngpio))
                return usageError("--gpiochip needs LABEL:BASE:NGPIO (decimal, up to 9 digits: BASE 0 or "
                                  "more, NGPIO 1 or more)");
            o->builder.gpiochip(label, base, ngpio);
            break;
        }
        case kModules: {
            int n;
            if (!decimal(arg, &n) || n < 1 || n > 64)
                return usageError("--modules needs a number from 1 to 64");
            o->builder.modules(n);
            break;
        }
        case kNoSpi:
            o->builder.noSpi();
            o->spi = false;
            break;
        case kSpiDevice:
            if (arg.compare(0, 5, "/dev/") != 0 || arg.size() == 5 || arg.find('/', 5) != std::string::npos)
                return usageError("--spi-device needs a PATH directly under /dev/");
            o->builder.chainOn(arg);
            o->spiDevice = arg;
            break;
        case kCsPin: {
            int pin;
            if (arg == "spi")
                o->builder.loadOnChipSelect();
            else if (!decimal(arg, &pin) || pin < 1 || pin > 43)
                return usageError("--cs-pin needs a header PIN from 1 to 43, or spi");
            else
                o->builder.loadPin(pin);
            break;
        }
        case kI2cDevice: {
            int bus, address;
            std::vector<uint8_t> registers;
            if (!parseI2cDevice(arg, &bus, &address, &registers))
                return usageError(
                    "--i2c-device needs BUS:ADDR[:HEXBYTES] (ADDR 0x03 to 0x77, up to 256 bytes)");
            o->builder.i2cDevice(bus, address, registers);
            if (std::find(o->i2cBuses.begin(), o->i2cBuses.end(), bus) == o->i2cBuses.end())
                o->i2cBuses.push_back(bus);
            break;
        }
        case kInput:
            if (!parseInputs(arg, &o->inputs))
                return usageError("--input needs PIN:LEVEL@MS[,LEVEL@MS...] (header PIN, LEVEL 0 or 1)");
            break;
        case kTrace:
            if (arg.empty())
                return usageError("--trace needs a FILE");
            o->traceFile = arg;
            break;
        case kView: o->view = 1; break;
        case kNoView: o->view = 0; break;
        case kListBoards:
            for (const std::string& board : sim::BoardBuilder::boardNames())
                printf("%s\n", board.c_str());
            return 1;
        case kHelpOption:
            fputs(kUsage, stdout);
            fputs("\n", stdout);
            fputs(kHelp, stdout);
            return 1;
        case ':': return usageError(name + " needs a value");
        default: return usageError("unknown or ambiguous option " + name);
        }
    }
    if (!dashes || optind >= argc)
        return usageError("no COMMAND (give it after --)");
    for (int i = optind; i < argc; i++)
        o->command.push_back(argv[i]);
    o->command.push_back(nullptr);
    return 0;
}

}  // namespace vboard
