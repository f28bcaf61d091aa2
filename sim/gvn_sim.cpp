// gvn-sim: runs the gvn tool unchanged on the virtual board, with stimuli
// from outside (stimulus.h) on its lines and buses.
//
//   gvn-sim [OPTIONS] [--] COMMAND ...
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gvn.h"
#include "sim_options.h"
#include "stimulus.h"
#include "virtual_board.h"

static const char kUsage[] =
    "usage: gvn-sim [--board NAME] [--machine-id TEXT | --no-machine-id] [--dt-model TEXT]\n"
    "               [--gpiochip LABEL:BASE:NGPIO]... [--trace FILE] [--fast]\n"
    "               [--i2c-device BUS:ADDR[:HEXBYTES]]... [--input PIN:LEVEL@MS[,LEVEL@MS...]]...\n"
    "               [--nec ADDRESS:COMMAND@MS]... [--ir-pulses @MS:GAP_US[,GAP_US...]]...\n"
    "               [--] COMMAND ...\n"
    "       gvn-sim --list-boards | --help\n";

static const char kHelp[] =
    "Runs gvn COMMAND ... on a virtual board: a model of the board's kernel\n"
    "interfaces. Its output and exit status are the tool's own.\n"
    "\n"
    "%s"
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
    "\n"
    "Times are milliseconds from the start. With --fast the clock is virtual: a\n"
    "watch or ir command ends at its count, or at its timeout, or when nothing\n"
    "more is scheduled if it has none.\n";

static int usageError(const std::string& message)
{
    fprintf(stderr, "gvn-sim: %s\n", message.c_str());
    fputs(kUsage, stderr);
    return 2;
}

static bool nothingScheduled() { return sim::VirtualBoard::current()->scheduledChanges() == 0; }

// On a real clock, the stimuli's changes as their times come.
static void play(sim::VirtualBoard* board, std::vector<sim::TimedLevel> changes,
                 const std::atomic<bool>* stop)
{
    const auto start = std::chrono::steady_clock::now();
    for (const sim::TimedLevel& change : changes) {
        const auto due = start + std::chrono::microseconds(change.time);
        // In short sleeps, so that the end of the command is not kept waiting.
        while (!*stop && std::chrono::steady_clock::now() + std::chrono::milliseconds(10) < due)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_until(due);
        if (*stop)
            return;
        board->setInput(change.gpio, change.level);
    }
}

int main(int argc, char** argv)
{
    sim::BoardBuilder builder = sim::VirtualBoard::make();
    sim::SharedOptions shared;
    std::vector<sim::Stimulus> stimuli;

    enum Own { kI2cDevice, kInput, kNec, kIrPulses, kListBoards, kHelpOption };
    const std::vector<sim::ProgramOption> own = {
        {"i2c-device", true}, {"input", true},        {"nec", true},
        {"ir-pulses", true},  {"list-boards", false}, {"help", false},
    };
    const sim::OptionsParse parse =
        sim::parseSimOptions(argc, argv, own, builder, shared, [&](int option, const std::string& arg) {
            std::string error;
            sim::Stimulus s;
            switch (option) {
            case kI2cDevice: {
                sim::I2cDeviceStimulus d;
                error = sim::parseI2cDeviceStimulus(arg, &d);
                if (error.empty())
                    builder.i2cDevice(d.bus, d.address, d.registers);
                break;
            }
            case kInput: error = sim::parseInputStimulus(arg, &s); break;
            case kNec: error = sim::parseNecStimulus(arg, &s); break;
            case kIrPulses: error = sim::parseIrPulsesStimulus(arg, &s); break;
            case kListBoards: return sim::listBoards();
            case kHelpOption: return sim::printHelp(kUsage, kHelp, true);
            }
            if (!error.empty())
                return usageError(error);
            if (option == kInput || option == kNec || option == kIrPulses)
                stimuli.push_back(s);
            return -1;
        });
    if (!parse.error.empty())
        return usageError(parse.error);
    if (parse.exitStatus >= 0)
        return parse.exitStatus;
    if (parse.next >= argc)
        return usageError("no COMMAND given");

    std::vector<char*> commandArgs;
    commandArgs.push_back(const_cast<char*>("gvn"));
    for (int i = parse.next; i < argc; i++)
        commandArgs.push_back(argv[i]);
    const int commandArgc = static_cast<int>(commandArgs.size());
    commandArgs.push_back(nullptr);

    FILE* trace = nullptr;
    std::string traceError;
    if (!sim::applySharedOptions(shared, builder, &trace, &traceError)) {
        fprintf(stderr, "gvn-sim: %s\n", traceError.c_str());
        return 2;
    }
    std::unique_ptr<sim::VirtualBoard> board = builder.build();

    std::atomic<bool> stopPlaying{false};
    std::thread player;
    if (shared.fast) {
        sim::scheduleStimuli(*board, stimuli);
        tool::gvnSetIdleProbe(nothingScheduled);
    } else if (!stimuli.empty()) {
        for (const sim::Stimulus& s : stimuli) {
            if (s.idleLevel >= 0 && board->headerGPIO(s.pin) >= 0)
                board->setInput(board->headerGPIO(s.pin), s.idleLevel);
        }
        player = std::thread(play, board.get(), sim::timeline(*board, stimuli), &stopPlaying);
    }

    int status = tool::gvnMain(commandArgc, commandArgs.data());

    stopPlaying = true;
    if (player.joinable())
        player.join();
    fflush(stdout);
    if (trace != nullptr && fflush(trace) != 0) {
        fprintf(stderr, "gvn-sim: cannot write %s: %s\n", shared.traceFile.c_str(), strerror(errno));
        status = status != 0 ? status : 2;
    }
    // Watchers on lines left exported wake only at their next timeout; the
    // process ends without waiting for them (the board stays as it is).
    board->settle();
    if (board->liveThreads() > 0)
        _exit(status);
    board.reset();
    if (trace != nullptr)
        fclose(trace);
    return status;
}
