// ledscroll-sim: runs the scroll command unchanged on the virtual board.
//
//   ledscroll-sim [OPTIONS] [--] TEXT [PASSES] [ARG3] [ARG4] ...
//
// The arguments after the options become the command's arguments 1…; its
// standard output, standard error and exit status are the command's own.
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
    "                     [--trace FILE] [--fast] [--view | --no-view]\n"
    "                     [--] TEXT [PASSES] [ARG3] [ARG4] ...\n";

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

    int i = 1;
    for (; i < argc; i++) {
        const std::string option = argv[i];
        if (option == "--") {
            i++;
            break;
        }
        if (option.size() < 2 || option.compare(0, 2, "--") != 0)
            break;  // TEXT
        auto value = [&](std::string* out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string arg;
        if (option == "--board") {
            if (!value(&arg))
                return usageError("--board needs a NAME");
            if (sim::BoardBuilder::findBoard(arg) < 0)
                return usageError("unknown board \"" + arg + "\"");
            builder.board(arg);
        } else if (option == "--machine-id" || option == "--dt-model") {
            std::string content;
            if (!value(&arg) || !sim::unescape(arg, &content))
                return usageError(option + " needs a TEXT with valid escapes (\\n \\t \\r \\\\ \\\" \\xHH)");
            if (option == "--machine-id")
                builder.machineId(content);
            else
                builder.deviceTreeModel(content);
        } else if (option == "--no-machine-id") {
            builder.noMachineId();
        } else if (option == "--gpiochip") {
            std::string label;
            int base, ngpio;
            if (!value(&arg) || !parseChip(arg, &label, &base, &ngpio))
                return usageError("--gpiochip needs LABEL:BASE:NGPIO (decimal, up to 9 digits: BASE 0 or "
                                  "more, NGPIO 1 or more)");
            builder.gpiochip(label, base, ngpio);
        } else if (option == "--modules") {
            char* end = nullptr;
            long n = value(&arg) ? strtol(arg.c_str(), &end, 10) : 0;
            if (end == nullptr || end == arg.c_str() || *end != '\0' || n < 1 || n > 64)
                return usageError("--modules needs a number from 1 to 64");
            modules = static_cast<int>(n);
        } else if (option == "--no-spi") {
            builder.noSpi();
        } else if (option == "--trace") {
            if (!value(&arg) || arg.empty())
                return usageError("--trace needs a FILE");
            traceFile = arg;
        } else if (option == "--fast") {
            fast = true;
        } else if (option == "--view") {
            view = 1;
        } else if (option == "--no-view") {
            view = 0;
        } else {
            return usageError("unknown option " + option);
        }
    }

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
