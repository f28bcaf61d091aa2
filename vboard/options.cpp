/*
 * Parses vboard's command line by handing it to the shared simulator parser with the option groups
 * vboard takes, then checks what that parser leaves: an error, an exit status, the refused --fast,
 * and a COMMAND after "--". Usage errors print their message and kUsage to stderr and yield 2.
 */
#include "options.h"

#include <stdio.h>
#include <string.h>

#include <string>

namespace vboard {

// Printed after every usage error, and given to the shared parser.
static const char kUsage[] =
    "usage: vboard [--board NAME] [--machine-id TEXT | --no-machine-id] [--dt-model TEXT]\n"
    "              [--gpiochip LABEL:BASE:NGPIO]... [--modules N] [--no-spi] [--spi-device PATH]\n"
    "              [--cs-pin PIN|spi] [--i2c-device BUS:ADDR[:HEXBYTES]]... [--input PIN:LEVEL@MS[,...]]...\n"
    "              [--trace FILE] [--view | --no-view] [--gif FILE] [--module-rotation DEGREES]\n"
    "              [--module-mirror no|yes] [--chain-input right|left] [--panel-rotation 0|180]\n"
    "              -- COMMAND [ARG...]\n"
    "       vboard --list-boards | --help | --version\n";

// Its %s is not filled here: it reaches the parser as it stands in help.
static const char kHelpHead[] =
    "Runs COMMAND unchanged on a virtual board: in a private mount namespace (and\n"
    "a PID namespace of its own) where the board's files (/sys/class/gpio, the\n"
    "spidev and i2c-dev devices, /run/machine.id) are at their real paths, served\n"
    "by the virtual board. Exits with COMMAND's status (128+N when signal N ended\n"
    "it; 125 when vboard cannot run).\n"
    "\n"
    "%s"
    "  --modules N           MAX7219 modules on the chain, 1 to 64 (default 4)\n"
    "  --no-spi              no spidev device at all\n"
    "  --spi-device PATH     the spidev device that carries the chain,\n"
    "                        /dev/spidevBUS.CS (default /dev/spidev1.1)\n"
    "  --cs-pin PIN          the header pin wired to the modules' LOAD (default 24);\n"
    "                        spi: the SPI device's own chip select (as luma.led_matrix\n"
    "                        wires them)\n"
    "  --i2c-device BUS:ADDR[:HEXBYTES]\n"
    "                        a register-file device on /dev/i2c-BUS, its registers\n"
    "                        from 0x00 on holding the bytes (repeatable)\n"
    "  --input PIN:LEVEL@MS[,LEVEL@MS...]\n"
    "                        header PIN's input goes to LEVEL (0 or 1) MS real\n"
    "                        milliseconds after the start (repeatable)\n"
    "  --view                draw the panel in the terminal (the default on a terminal)\n"
    "  --no-view             do not draw it\n"
    "  --gif FILE            write the panel to FILE as an animated GIF: a frame\n"
    "                        for each latched change, shown for the real time\n"
    "                        until the next\n";
// sim::kWiringOptionsHelp stands between the two.
static const char kHelpTail[] = "  --list-boards         print the names of the boards and exit\n"
                                "  --help                print this help and exit\n"
                                "  --version             print the version and exit\n"
                                "\n"
                                "--fast is refused: COMMAND runs on the real clock. --gpio and\n"
                                "--no-sysfs-gpio are refused: GPIO is sysfs alone here. --dt-model needs\n"
                                "a /proc/device-tree on this machine to show the model in.\n"
                                "Needs root, or unprivileged user namespaces, and /dev/fuse.\n";

// An empty message prints the usage alone; 2 is the status parseOptions hands back.
static int usageError(const std::string& message)
{
    if (!message.empty())
        fprintf(stderr, "vboard: %s\n", message.c_str());
    fputs(kUsage, stderr);
    return 2;
}

int parseOptions(int argc, char** argv, Options* o)
{
    o->builder.chainOn(o->spiDevice);
    sim::SharedSet set;
    set.chain = true;
    set.spiDeviceInDev = true;  // the namespace binds it directly in /dev
    set.csPinSpi = true;
    set.panel = true;
    set.wiring = true;
    set.input = true;
    set.i2cDevice = true;
    set.usage = kUsage;
    set.program = "vboard";
    // set.help keeps only a pointer into this string, which lives until parseOptions returns and
    // so outlasts the parse.
    const std::string help = std::string(kHelpHead) + sim::kWiringOptionsHelp + kHelpTail;
    set.help = help.c_str();
    set.helpWithShared = true;
    set.fastRefused = true;
    // Named here so that they are refused with the reason, and --gpio is not
    // taken for an abbreviation of --gpiochip.
    const sim::OptionsParse parse = sim::parseSimOptions(
        argc, argv, {{"gpio", true}, {"no-sysfs-gpio", false}}, o->builder, o->shared,
        [](int own, const std::string&) {
            // own is the option's place in the list above, 0 for --gpio; the lambda returns
            // usageError's status, 2.
            return usageError(std::string(own == 0 ? "--gpio" : "--no-sysfs-gpio") +
                              ": vboard serves sysfs GPIO alone (no /dev/gpiochipN through FUSE); "
                              "ledscroll-sim and gvn-sim take it");
        },
        set);
    // A parse error is reported before any exit status the parser gives.
    if (!parse.error.empty())
        return usageError(parse.error);
    if (parse.exitStatus >= 0)
        return parse.exitStatus;
    // An empty spiDevice means none was given, and the default stays.
    if (!o->shared.spiDevice.empty())
        o->spiDevice = o->shared.spiDevice;
    if (o->shared.fast)
        return usageError("--fast: COMMAND runs on the real clock here");
    // parse.next is the first argument the parser left; it must come right after a "--" and not be
    // past the end. With argv vboard --modules 8 -- ls and next 4, argv[3] is "--" and 4 < 5, so
    // ls is COMMAND; with vboard -- alone, next 2 equals argc and fails. next < 2 keeps argv[next
    // - 1] from being argv[0].
    if (parse.next < 2 || strcmp(argv[parse.next - 1], "--") != 0 || parse.next >= argc)
        return usageError("no COMMAND (give it after --)");
    for (int i = parse.next; i < argc; i++)
        o->command.push_back(argv[i]);
    // The null ends the list for execvp, which startCommand's child calls on it.
    o->command.push_back(nullptr);
    // -1: go on and run COMMAND.
    return -1;
}

}  // namespace vboard
