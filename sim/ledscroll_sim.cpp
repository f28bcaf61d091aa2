// ledscroll-sim: runs the scroll command unchanged on the virtual board.
//
//   ledscroll-sim [OPTIONS] [--] TEXT [PASSES] [ARG3] [ARG4] ...
//
// The arguments after the options become the command's arguments 1…; its
// standard output, standard error and exit status are the command's own.
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ledscroll.h"
#include "panel_view.h"
#include "trace_format.h"
#include "virtual_board.h"

static const char kUsage[] =
    "usage: ledscroll-sim [--board NAME] [--machine-id TEXT | --no-machine-id] [--dt-model TEXT]\n"
    "                     [--gpiochip LABEL:BASE:NGPIO]... [--modules N] [--no-spi]\n"
    "                     [--spi-device PATH] [--cs-pin PIN] [--trace FILE] [--fast]\n"
    "                     [--view | --no-view] [--] TEXT [PASSES] [ARG3] [ARG4] ...\n"
    "       ledscroll-sim --list-boards | --help\n";

static const char kHelp[] =
    "Runs ledscroll TEXT [PASSES] [ARG3] [ARG4] on a virtual board: a model of the\n"
    "board's kernel interfaces with MAX7219 modules on its SPI bus. Its output and\n"
    "exit status are the command's own.\n"
    "\n"
    "  --board NAME          the board, a name of --list-boards (default Raspberry Pi)\n"
    "  --machine-id TEXT     /run/machine.id holds exactly TEXT (C escapes \\n \\\\ \\xHH)\n"
    "  --no-machine-id       no /run/machine.id\n"
    "  --dt-model TEXT       /proc/device-tree/model holds TEXT and a NUL\n"
    "  --gpiochip LABEL:BASE:NGPIO\n"
    "                        a GPIO controller at BASE; the board's lines of the\n"
    "                        controller of that label move there (repeatable)\n"
    "  --modules N           modules in the chain, 1 to 64 (default: as the command\n"
    "                        drives, 8 with three arguments after TEXT's, else 4)\n"
    "  --no-spi              no spidev device at all\n"
    "  --spi-device PATH     the spidev device that carries the chain (default\n"
    "                        /dev/spidev1.1)\n"
    "  --cs-pin PIN          the header pin wired to the modules' LOAD (default 24)\n"
    "  --trace FILE          one line per kernel call to FILE\n"
    "  --fast                a virtual clock: no real sleeping\n"
    "  --view                draw the panel in the terminal (the default on a terminal)\n"
    "  --no-view             do not draw it\n"
    "  --list-boards         print the names of the boards and exit\n"
    "  --help                print this help and exit\n"
    "\n"
    "The command reads its own configuration too (/etc/ledscroll.conf,\n"
    "LEDSCROLL_SPI_DEVICE, LEDSCROLL_CS_PIN): give the chain the same device and\n"
    "pin with --spi-device and --cs-pin.\n";

static int usageError(const std::string& message)
{
    if (!message.empty())
        fprintf(stderr, "ledscroll-sim: %s\n", message.c_str());
    fputs(kUsage, stderr);
    return 2;
}

// Decimal digits alone, at most 9 of them: a chip's lines and those the
// table moves onto it keep within an int.
static bool decimal(const std::string& text, int* value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoi(text);
    return true;
}

// LABEL:BASE:NGPIO; the label may hold colons itself.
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

int main(int argc, char** argv)
{
    // The wiring the command drives.
    sim::BoardBuilder builder =
        sim::VirtualBoard::make().chainOn(kLedscrollSpiDevice).loadPin(kLedscrollLoadPin);
    std::string traceFile;
    int modules = -1;
    bool fast = false;
    int view = -1;  // -1: when standard output is a terminal

    enum Option {
        kBoard = 256,
        kMachineId,
        kNoMachineId,
        kDtModel,
        kGpiochip,
        kModules,
        kNoSpi,
        kSpiDevice,
        kCsPin,
        kTrace,
        kFast,
        kView,
        kNoView,
        kListBoards,
        kHelpOption,
    };
    static const struct option kOptions[] = {
        {"board", required_argument, nullptr, kBoard},
        {"machine-id", required_argument, nullptr, kMachineId},
        {"no-machine-id", no_argument, nullptr, kNoMachineId},
        {"dt-model", required_argument, nullptr, kDtModel},
        {"gpiochip", required_argument, nullptr, kGpiochip},
        {"modules", required_argument, nullptr, kModules},
        {"no-spi", no_argument, nullptr, kNoSpi},
        {"spi-device", required_argument, nullptr, kSpiDevice},
        {"cs-pin", required_argument, nullptr, kCsPin},
        {"trace", required_argument, nullptr, kTrace},
        {"fast", no_argument, nullptr, kFast},
        {"view", no_argument, nullptr, kView},
        {"no-view", no_argument, nullptr, kNoView},
        {"list-boards", no_argument, nullptr, kListBoards},
        {"help", no_argument, nullptr, kHelpOption},
        {nullptr, 0, nullptr, 0},
    };

    // Options are long ones only, up to "--" or the first argument that is
    // not one: TEXT may begin with a single dash.
    opterr = 0;
    optind = 1;
    while (optind < argc && strncmp(argv[optind], "--", 2) == 0) {
        if (strcmp(argv[optind], "--") == 0) {
            optind++;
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
            builder.board(arg);
            break;
        case kMachineId:
        case kDtModel: {
            std::string content;
            if (!sim::unescape(arg, &content))
                return usageError(name + " needs a TEXT with valid escapes (\\n \\t \\r \\\\ \\\" \\xHH)");
            if (option == kMachineId)
                builder.machineId(content);
            else
                builder.deviceTreeModel(content);
            break;
        }
        case kNoMachineId: builder.noMachineId(); break;
        case kGpiochip: {
            std::string label;
            int base, ngpio;
            if (!parseChip(arg, &label, &base, &ngpio))
                return usageError("--gpiochip needs LABEL:BASE:NGPIO (decimal, up to 9 digits: BASE 0 or "
                                  "more, NGPIO 1 or more)");
            builder.gpiochip(label, base, ngpio);
            break;
        }
        case kModules: {
            char* end = nullptr;
            long n = strtol(arg.c_str(), &end, 10);
            if (end == arg.c_str() || *end != '\0' || n < 1 || n > 64)
                return usageError("--modules needs a number from 1 to 64");
            modules = static_cast<int>(n);
            break;
        }
        case kNoSpi: builder.noSpi(); break;
        case kSpiDevice:
            if (arg.compare(0, 5, "/dev/") != 0 || arg.size() == 5)
                return usageError("--spi-device needs a PATH under /dev/");
            builder.chainOn(arg);
            break;
        case kCsPin: {
            int pin;
            if (!decimal(arg, &pin) || pin < 1 || pin > 43)
                return usageError("--cs-pin needs a header PIN from 1 to 43");
            builder.loadPin(pin);
            break;
        }
        case kTrace:
            if (arg.empty())
                return usageError("--trace needs a FILE");
            traceFile = arg;
            break;
        case kFast: fast = true; break;
        case kView: view = 1; break;
        case kNoView: view = 0; break;
        case kListBoards:
            for (const std::string& board : sim::BoardBuilder::boardNames())
                printf("%s\n", board.c_str());
            return 0;
        case kHelpOption:
            fputs(kUsage, stdout);
            fputs("\n", stdout);
            fputs(kHelp, stdout);
            return 0;
        case ':': return usageError(name + " needs a value");
        default: return usageError("unknown or ambiguous option " + name);
        }
    }
    int i = optind;

    // The command's own argument vector.
    std::vector<char*> commandArgs;
    commandArgs.push_back(const_cast<char*>("ledscroll"));
    for (; i < argc; i++)
        commandArgs.push_back(argv[i]);
    const int commandArgc = static_cast<int>(commandArgs.size());
    commandArgs.push_back(nullptr);

    // By default, as many modules as the arguments make the command drive.
    builder.modules(modules > 0 ? modules : commandArgc == 4 ? 8 : 4);
    if (!fast)
        builder.realClock();

    FILE* trace = nullptr;
    if (!traceFile.empty()) {
        trace = fopen(traceFile.c_str(), "w");
        if (trace == nullptr) {
            fprintf(stderr, "ledscroll-sim: cannot write %s: %s\n", traceFile.c_str(), strerror(errno));
            return 2;
        }
        builder.traceTo(trace);
    }

    std::unique_ptr<sim::VirtualBoard> board = builder.build();
    sim::PanelView panel(stdout);
    const bool drawing = view == 1 || (view == -1 && isatty(STDOUT_FILENO));
    if (drawing && board->chain()) {
        board->onSleep([&] { panel.draw(*board->chain()); });
    }

    const int status = ledscrollMain(commandArgc, commandArgs.data());

    if (drawing && board->chain())
        panel.draw(*board->chain());
    board.reset();
    int exitStatus = status;
    if (trace != nullptr && fclose(trace) != 0) {
        fprintf(stderr, "ledscroll-sim: cannot write %s: %s\n", traceFile.c_str(), strerror(errno));
        exitStatus = status != 0 ? status : 2;
    }
    // Ended by a signal: the trace is whole, and now the process ends by it.
    ledscrollEndBySignal();
    return exitStatus;
}
