// The tool's front: the command table, its help and dispatch.
#include "gvn.h"

#include <stdio.h>
#include <string.h>

#include "board_lines.h"
#include "commands.h"
#include "gorvane.h"

namespace tool {

namespace {

// Goes to standard error after a usage error, and to standard output for help.
const char kUsage[] =
    "usage: gvn info\n"
    "       gvn get PIN...\n"
    "       gvn set [--release] PIN=VALUE...\n"
    "       gvn watch PIN... [--edge rising|falling|both] [--count N] [--timeout SECONDS]\n"
    "       gvn ir [--count N] [--timeout SECONDS] [--raw]\n"
    "       gvn i2c [--verbose] detect BUS | get BUS ADDR REG [LENGTH] | set BUS ADDR REG BYTE... | dump BUS ADDR\n"
    "       gvn spi [--speed HZ] BUS BYTE...\n"
    "       gvn [COMMAND] --help | --version\n"
    "Before COMMAND, --gpio auto|sysfs|cdev chooses the way to the lines.\n";

const char kHelp[] = "The board library on the command line. PIN is a header pin as the library\n"
                     "numbers them: 1 to the board's pin count, 0 the on-board button, 50 the IR\n"
                     "receiver. Numbers are decimal or 0x-hex.\n"
                     "\n"
                     "  info    the board, its pins and their GPIO numbers, exported lines' state\n"
                     "  get     reads lines: PIN=VALUE each\n"
                     "  set     drives lines as outputs; they stay exported unless --release\n"
                     "  watch   one line per edge: microseconds, pin, level after it\n"
                     "  ir      IR codes from pin 50, NEC frames decoded\n"
                     "  i2c     detect, get, set and dump on /dev/i2c-BUS\n"
                     "  spi     one full-duplex transfer on /dev/spidevBUS.1\n"
                     "\n"
                     "--gpio: sysfs (/sys/class/gpio), cdev (/dev/gpiochipN, line requests the\n"
                     "kernel frees when gvn ends), or auto, the default: sysfs where\n"
                     "/sys/class/gpio/export exists, else cdev.\n"
                     "\n"
                     "Exit status: 0 done, 1 the board or a device refused, 2 a usage error.\n";

// One dispatch entry: the name after gvn, and the function given the arguments after it.
struct Command {
    const char* name;
    int (*run)(const Args& args);
};

const Command kCommands[] = {
    {"info", infoCommand}, {"get", getCommand}, {"set", setCommand}, {"watch", watchCommand},
    {"ir", irCommand},     {"i2c", i2cCommand}, {"spi", spiCommand},
};

}  // namespace

int gvnMain(int argc, char** argv)
{
    // Read only when gpioOption found the option.
    int way = -1;
    const int taken = gpioOption(argc, argv, &way);
    if (taken < 0)
        return usageError(kUsage, "--gpio needs auto, sysfs or cdev");
    if (taken > 0) {
        GvnSetGPIOInterface(way);
        // Moves the view past the option while keeping the program's name at the new argv[0].
        // Worked: "gvn --gpio cdev get 3" (argc 5) becomes argv[0] "gvn", argv[1] "get", argc 3.
        argv[taken] = argv[0];
        argv += taken;
        argc -= taken;
    }
    if (argc < 2)
        return usageError(kUsage, "no command given");
    const std::string name = argv[1];
    // Checked after --gpio is taken, so "gvn --gpio sysfs --help" also prints help. Help and
    // version touch no line.
    if (name == "--help" || name == "-h" || name == "help") {
        fputs(kUsage, stdout);
        fputs("\n", stdout);
        fputs(kHelp, stdout);
        return 0;
    }
    if (name == "--version") {
        printf("gvn %s\n", GVN_VERSION);
        return 0;
    }
    for (const Command& command : kCommands) {
        if (name == command.name) {
            // The command gets argv[2] up to argc: its arguments without the program and command
            // names.
            const int status = command.run(Args(argv + 2, argv + argc));
            // The board's lines as the command found them.
            restoreLines();
            // Clearing the record after restoring lets a program that calls gvnMain again record
            // the next command's lines, not the first command's.
            forgetLines();
            // Flushed here so the command's output is written before control returns to the
            // caller.
            fflush(stdout);
            return status;
        }
    }
    // A name matching no table entry is a usage error, status 2.
    return usageError(kUsage, "unknown command \"" + name + "\"");
}

}  // namespace tool
