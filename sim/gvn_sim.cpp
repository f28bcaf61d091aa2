// gvn-sim: runs the gvn tool unchanged on the virtual board, with stimuli
// from outside (stimulus.h) on its lines and buses.
//
//   gvn-sim [OPTIONS] [--] COMMAND ...
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "gorvane.h"
#include "gvn.h"
#include "panel_gif.h"
#include "panel_view.h"
#include "sim_options.h"
#include "stimulus.h"
#include "virtual_board.h"

// Printed after every usage error and handed to the option parser through set.usage; the help text
// below repeats the option names, so both change together.
static const char kUsage[] =
    "usage: gvn-sim [--board NAME] [--machine-id TEXT | --no-machine-id] [--dt-model TEXT]\n"
    "               [--gpiochip LABEL:BASE:NGPIO]... [--no-sysfs-gpio] [--gpio WAY]\n"
    "               [--trace FILE] [--fast]\n"
    "               [--modules N] [--no-spi] [--spi-device PATH] [--cs-pin PIN|spi]\n"
    "               [--view | --no-view] [--gif FILE] [--module-rotation DEGREES]\n"
    "               [--module-mirror no|yes] [--chain-input right|left] [--panel-rotation 0|180]\n"
    "               [--i2c-device BUS:ADDR[:HEXBYTES]]... [--input PIN:LEVEL@MS[,LEVEL@MS...]]...\n"
    "               [--nec ADDRESS:COMMAND@MS]... [--ir-pulses @MS:GAP_US[,GAP_US...]]...\n"
    "               [--] COMMAND ...\n"
    "       gvn-sim --list-boards | --help | --version\n";

// The head of --help, joined in main with sim::kWiringOptionsHelp and kHelpTail; its %s stays in
// the text given to the parser.
static const char kHelpHead[] =
    "Runs gvn COMMAND ... on a virtual board: a model of the board's kernel\n"
    "interfaces. Its output and exit status are the tool's own.\n"
    "\n"
    "%s"
    "  --no-sysfs-gpio       a kernel without the legacy sysfs GPIO interface: no\n"
    "                        /sys/class/gpio (the lines are on /dev/gpiochipN)\n"
    "  --gpio WAY            the way the library takes to the lines: auto (sysfs\n"
    "                        where /sys/class/gpio/export exists, else cdev),\n"
    "                        sysfs or cdev (default: the program's own choice)\n"
    "  --modules N           MAX7219 modules on the chain, 1 to 64 (default 4)\n"
    "  --no-spi              no spidev device at all\n"
    "  --spi-device PATH     the spidev device that carries the chain (default\n"
    "                        /dev/spidev1.1)\n"
    "  --cs-pin PIN          the header pin wired to the modules' LOAD (default 24);\n"
    "                        spi: the SPI device's own chip select\n"
    "  --view                draw the panel in the terminal as it changes\n"
    "  --no-view             do not draw it (the default)\n"
    "  --gif FILE            write the panel to FILE as an animated GIF: a frame\n"
    "                        for each change latched, shown until the next\n";
// sim::kWiringOptionsHelp stands between the two.
static const char kHelpTail[] =
    "  --i2c-device BUS:ADDR[:HEXBYTES]\n"
    "                        a register-file device on /dev/i2c-BUS, its registers\n"
    "                        from 0x00 holding the bytes (repeatable)\n"
    "  --input PIN:LEVEL@MS[,LEVEL@MS...]\n"
    "                        the line's level changes at those times (repeatable)\n"
    "  --nec ADDRESS:COMMAND@MS\n"
    "                        a well-timed NEC frame on the IR line (pin 50) from MS;\n"
    "                        an ADDRESS above 0xff is extended NEC (repeatable)\n"
    "  --ir-pulses @MS:GAP_US[,GAP_US...]\n"
    "                        the IR line toggles at MS and after each gap (repeatable)\n"
    "  --list-boards         print the names of the boards and exit\n"
    "  --help                print this help and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "Times are milliseconds from the start. With --fast the clock is virtual: a\n"
    "watch or ir command ends at its count, or at its timeout, or when nothing\n"
    "more is scheduled if it has none. ir takes only --fast: on the real clock\n"
    "the pulses come too late under load to be decoded. gvn's own --gpio wins\n"
    "over gvn-sim's.\n";

// Reports message and the usage on stderr and gives 2, the status main ends with on any
// command-line error.
static int usageError(const std::string& message)
{
    fprintf(stderr, "gvn-sim: %s\n", message.c_str());
    fputs(kUsage, stderr);
    return 2;
}

// Idle probe for --fast: true once the virtual board has no scheduled changes left, so a watch or
// ir command without a count or timeout can end.
static bool nothingScheduled() { return sim::VirtualBoard::current()->scheduledChanges() == 0; }

int main(int argc, char** argv)
{
    // Settings from the options collect in builder; the board itself is built only after
    // applySharedOptions has added the shared ones.
    sim::BoardBuilder builder = sim::VirtualBoard::make();
    sim::SharedOptions shared;
    // Turns on the shared option groups this program accepts.
    sim::SharedSet set;
    set.chain = true;
    set.csPinSpi = true;
    set.panel = true;
    set.wiring = true;
    set.input = true;
    set.i2cDevice = true;
    set.gpio = true;
    set.usage = kUsage;
    set.program = "gvn-sim";
    const std::string help = std::string(kHelpHead) + sim::kWiringOptionsHelp + kHelpTail;
    // set.help keeps only the pointer, so help must outlive the parse.
    set.help = help.c_str();
    set.helpWithShared = true;

    // Indexes into the own-option list passed below, so the order of kNec and kIrPulses must match
    // it.
    enum Own { kNec, kIrPulses };
    const sim::OptionsParse parse = sim::parseSimOptions(
        argc, argv, {{"nec", true}, {"ir-pulses", true}}, builder, shared,
        [&](int option, const std::string& arg) {
            // Each --nec or --ir-pulses becomes one stimulus: -1 is returned after it is added,
            // the usage-error status when the argument does not parse.
            sim::Stimulus s;
            const std::string error =
                option == kNec ? sim::parseNecStimulus(arg, &s) : sim::parseIrPulsesStimulus(arg, &s);
            if (!error.empty())
                return usageError(error);
            shared.stimuli.push_back(s);
            return -1;
        },
        set);
    if (!parse.error.empty())
        return usageError(parse.error);
    // A nonnegative exitStatus ends the run with that status.
    if (parse.exitStatus >= 0)
        return parse.exitStatus;
    if (parse.next >= argc)
        return usageError("no COMMAND given");
    // NEC's pulses are 560 µs apart and decoded within ±25 %; on the real
    // clock they are played and timed by ordinary threads, which a busy
    // machine delays by more than that.
    const bool helpAsked = [&] {
        // Scans only the words after COMMAND, so gvn-sim ir --help prints the tool's help without
        // --fast.
        for (int i = parse.next + 1; i < argc; i++)
            if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0)
                return true;
        return false;
    }();
    if (strcmp(argv[parse.next], "ir") == 0 && !shared.fast && !helpAsked)
        return usageError("ir needs --fast: on the real clock a busy machine delays the IR pulses "
                          "past what decoding allows");

    std::vector<char*> commandArgs;
    // The tool sees "gvn" as argv[0] and the COMMAND words after it; e.g. gvn-sim --fast watch 3
    // gives {"gvn", "watch", "3", null} and commandArgc 3, the terminator not counted.
    commandArgs.push_back(const_cast<char*>("gvn"));
    for (int i = parse.next; i < argc; i++)
        commandArgs.push_back(argv[i]);
    const int commandArgc = static_cast<int>(commandArgs.size());
    commandArgs.push_back(nullptr);

    FILE* trace = nullptr;
    std::string traceError;
    // May open the trace file; a failure ends with 2 before any board is built.
    if (!sim::applySharedOptions(shared, builder, &trace, &traceError)) {
        fprintf(stderr, "gvn-sim: %s\n", traceError.c_str());
        return 2;
    }
    // A negative gpio means --gpio was not given, leaving the program's own choice; gvn's own
    // --gpio still overrides this.
    if (shared.gpio >= 0)
        GvnSetGPIOInterface(shared.gpio);
    std::unique_ptr<sim::VirtualBoard> board = builder.build();
    // The tool's output is what a user reads: the panel only when asked.
    const bool drawing = shared.view == 1 && board->chain() != nullptr;
    sim::PanelView panel(stdout, shared.wiring);
    sim::PanelGif gif(shared.wiring);
    if (board->chain() != nullptr && (drawing || !shared.gifFile.empty())) {
        const sim::Max7219Chain* chain = board->chain();
        // Registered only when a view or GIF needs it; each latch redraws the terminal and adds a
        // GIF frame at the latch time.
        board->onLatch([&, chain](int64_t time) {
            if (drawing)
                panel.draw(*chain);
            if (!shared.gifFile.empty())
                gif.record(*chain, time);
        });
    }

    std::unique_ptr<sim::RealTimePlayer> player;
    if (shared.fast) {
        // On the virtual clock every stimulus is scheduled before the tool starts; otherwise a
        // player plays them on the real clock while it runs.
        sim::scheduleStimuli(*board, shared.stimuli);
        tool::gvnSetIdleProbe(nothingScheduled);
    } else {
        player = std::make_unique<sim::RealTimePlayer>(*board, shared.stimuli);
    }

    int status = tool::gvnMain(commandArgc, commandArgs.data());

    // Stops real-time playback before the GIF is written and the streams are flushed.
    player.reset();
    if (!shared.gifFile.empty()) {
        const std::string error = gif.write(shared.gifFile);
        if (!error.empty()) {
            fprintf(stderr, "gvn-sim: %s\n", error.c_str());
            // A failure of the tool keeps its own status; only a success turns into 2.
            status = status != 0 ? status : 2;
        }
    }
    // Flushed here because _exit below skips stdio's buffers.
    fflush(stdout);
    if (trace != nullptr && fflush(trace) != 0) {
        fprintf(stderr, "gvn-sim: cannot write %s: %s\n", shared.traceFile.c_str(), strerror(errno));
        status = status != 0 ? status : 2;
    }
    // Watchers on lines left exported wake only at their next timeout; the
    // process ends without waiting for them (the board stays as it is).
    board->settle();
    // With threads still alive the process ends by _exit, running no destructors, so the board is
    // never torn down under them.
    if (board->liveThreads() > 0)
        _exit(status);
    // The board goes before panel and gif, which its latch callback refers to.
    board.reset();
    if (trace != nullptr)
        fclose(trace);
    return status;
}
