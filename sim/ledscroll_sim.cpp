// ledscroll-sim: runs the scroll command unchanged on the virtual board.
//
//   ledscroll-sim [OPTIONS] [--] TEXT [PASSES] [ARG3] [ARG4] ...
//
// The arguments after the options become the command's arguments 1…; its
// standard output, standard error and exit status are the command's own.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gorvane.h"
#include "ledscroll.h"
#include "panel_gif.h"
#include "panel_view.h"
#include "sim_options.h"
#include "virtual_board.h"

// Printed after any usage error and given to the option parser as the program's usage.
static const char kUsage[] =
    "usage: ledscroll-sim [--board NAME] [--machine-id TEXT | --no-machine-id] [--dt-model TEXT]\n"
    "                     [--gpiochip LABEL:BASE:NGPIO]... [--modules N] [--no-spi]\n"
    "                     [--spi-device PATH] [--cs-pin PIN|spi] [--no-sysfs-gpio] [--gpio WAY]\n"
    "                     [--trace FILE] [--fast]\n"
    "                     [--view | --no-view] [--gif FILE] [--module-rotation DEGREES]\n"
    "                     [--module-mirror no|yes] [--chain-input right|left] [--panel-rotation 0|180]\n"
    "                     [--] TEXT [PASSES] [ARG3] [ARG4] ...\n"
    "       ledscroll-sim --list-boards | --help | --version\n";

// The first part of --help; main joins it with sim::kWiringOptionsHelp and kHelpTail.
static const char kHelpHead[] =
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
    "  --cs-pin PIN          the header pin wired to the modules' LOAD (default 24);\n"
    "                        spi: the SPI device's own chip select (cs-pin = spi)\n"
    "  --no-sysfs-gpio       a kernel without the legacy sysfs GPIO interface: no\n"
    "                        /sys/class/gpio (the lines are on /dev/gpiochipN)\n"
    "  --gpio WAY            the way the library takes to the lines: auto (sysfs\n"
    "                        where /sys/class/gpio/export exists, else cdev),\n"
    "                        sysfs or cdev (default: the program's own choice)\n"
    "  --trace FILE          one line per kernel call to FILE\n"
    "  --fast                a virtual clock: no real sleeping\n"
    "  --view                draw the panel in the terminal (the default on a terminal)\n"
    "  --no-view             do not draw it\n"
    "  --gif FILE            write the panel to FILE as an animated GIF: a frame\n"
    "                        for each change latched, shown until the next\n";
// sim::kWiringOptionsHelp stands between the two.
static const char kHelpTail[] =
    "  --list-boards         print the names of the boards and exit\n"
    "  --help                print this help and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "The command reads its own configuration too (/etc/ledscroll.conf,\n"
    "LEDSCROLL_SPI_DEVICE, LEDSCROLL_CS_PIN and the rest, see ledscroll(1)): give\n"
    "the chain the same device and pin with --spi-device and --cs-pin, and the\n"
    "modules the same wiring with --module-rotation, --module-mirror,\n"
    "--chain-input and --panel-rotation; a gpio it names wins over --gpio.\n";

// Prints the message, prefixed with the program's name, only when there is one, then the usage; 2
// is the status main returns for every usage error.
static int usageError(const std::string& message)
{
    if (!message.empty())
        fprintf(stderr, "ledscroll-sim: %s\n", message.c_str());
    fputs(kUsage, stderr);
    return 2;
}

int main(int argc, char** argv)
{
    // The wiring the command drives.
    sim::BoardBuilder builder =
        sim::VirtualBoard::make().chainOn(kLedscrollSpiDevice).loadPin(kLedscrollLoadPin);
    sim::SharedOptions shared;
    // The shared option groups enabled here are those kUsage lists besides the board's own: the
    // chain, --cs-pin spi, the panel, --gpio and the wiring.
    sim::SharedSet set;
    set.chain = true;
    set.csPinSpi = true;
    set.panel = true;
    set.gpio = true;
    set.wiring = true;
    set.usage = kUsage;
    set.program = "ledscroll-sim";
    // set.help keeps only a pointer into this string, so it must live as long as the parse; it
    // lives to the end of main.
    const std::string help = std::string(kHelpHead) + sim::kWiringOptionsHelp + kHelpTail;
    set.help = help.c_str();
    // No options of this program's own are given, and the callback returns -1 for whatever it is
    // passed.
    const sim::OptionsParse parse = sim::parseSimOptions(
        argc, argv, {}, builder, shared, [](int, const std::string&) { return -1; }, set);
    if (!parse.error.empty())
        return usageError(parse.error);
    // A non-negative exitStatus means the parser has finished the run itself, as for --help,
    // --version or --list-boards.
    if (parse.exitStatus >= 0)
        return parse.exitStatus;
    // The first argument after the options, and after "--" when given.
    int i = parse.next;

    // The command's own argument vector.
    std::vector<char*> commandArgs;
    // The command sees itself as "ledscroll" in argument 0; the literal is cast only to fit an
    // argv-style vector of char*.
    commandArgs.push_back(const_cast<char*>("ledscroll"));
    for (; i < argc; i++)
        commandArgs.push_back(argv[i]);
    // commandArgc leaves out the null that ends the vector, as argc does for argv.
    const int commandArgc = static_cast<int>(commandArgs.size());
    commandArgs.push_back(nullptr);

    // By default, as many modules as the arguments make the command drive.
    if (shared.modules < 0)
        builder.modules(commandArgc == 4 ? 8 : 4);
    FILE* trace = nullptr;
    std::string traceError;
    // Any failure here, such as the trace file, ends the run with status 2 before the board is
    // built.
    if (!sim::applySharedOptions(shared, builder, &trace, &traceError)) {
        fprintf(stderr, "ledscroll-sim: %s\n", traceError.c_str());
        return 2;
    }

    // Only a --gpio choice overrides the library's interface, and it is set before the command
    // runs.
    if (shared.gpio >= 0)
        GvnSetGPIOInterface(shared.gpio);
    std::unique_ptr<sim::VirtualBoard> board = builder.build();
    sim::PanelView panel(stdout, shared.wiring);
    // view 1 forces drawing, 0 turns it off, and -1, the default, draws only when standard output
    // is a terminal.
    const bool drawing = shared.view == 1 || (shared.view == -1 && isatty(STDOUT_FILENO));
    if (drawing && board->chain()) {
        // The panel is redrawn at each sleep; the hook captures board and panel by reference, both
        // of which outlive the command's run.
        board->onSleep([&] { panel.draw(*board->chain()); });
    }

    sim::PanelGif gif(shared.wiring);
    if (!shared.gifFile.empty() && board->chain()) {
        const sim::Max7219Chain* chain = board->chain();
        // Each latch records the panel at its time; the chain pointer is taken here and used only
        // while the board lives.
        board->onLatch([&gif, chain](int64_t time) { gif.record(*chain, time); });
    }

    // The command runs in this process, its kernel calls going to the board.
    const int status = ledscrollMain(commandArgc, commandArgs.data());

    // One last draw shows the final state, even when no sleep followed the last latch.
    if (drawing && board->chain())
        panel.draw(*board->chain());
    // The board goes before the GIF is written and the trace closed, so none of its hooks can run
    // after this.
    board.reset();
    int exitStatus = status;
    if (!shared.gifFile.empty()) {
        const std::string error = gif.write(shared.gifFile);
        if (!error.empty()) {
            fprintf(stderr, "ledscroll-sim: %s\n", error.c_str());
            // A GIF failure turns a zero status into 2 but keeps the command's own non-zero
            // status.
            exitStatus = status != 0 ? status : 2;
        } else if (!gif.note().empty()) {
            // A note is printed but leaves the status as it is.
            fprintf(stderr, "ledscroll-sim: %s\n", gif.note().c_str());
        }
    }
    // Closing the trace can fail when its buffered lines cannot be written; the status follows the
    // same rule as a GIF failure.
    if (trace != nullptr && fclose(trace) != 0) {
        fprintf(stderr, "ledscroll-sim: cannot write %s: %s\n", shared.traceFile.c_str(), strerror(errno));
        exitStatus = status != 0 ? status : 2;
    }
    // Ended by a signal: the trace is whole, and now the process ends by it.
    ledscrollEndBySignal();
    return exitStatus;
}
