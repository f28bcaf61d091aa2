// The scroll command with any arguments, run on the virtual board with the
// virtual clock.
//
// Input: one set-up byte, then the arguments after the program name,
// separated by NUL bytes (no bytes after the set-up byte: no arguments).
// Set-up byte: 0 Raspberry Pi, 1 Banana Pi M2 Zero (with a button),
// 2 no /run/machine.id, 3 no SPI device, 4 an SPI device that refuses its
// mode and clock as one that is no spidev device does, 5 NanoPi Duo, whose
// default LOAD pin has no GPIO, with the chain latched by the SPI device's
// own chip select (taken modulo 6).
//
// Arguments that ask for more than kMaxSteps units of work (a pass counts
// one unit and 8 steps a text byte, so that many passes of an empty text
// count too) are still handed to the command as they are, but on a board
// without SPI, so the run ends after set-up: the parser sees every byte and
// no input runs long.
//
// Checks beyond the sanitizers: the exact output lines and status, one
// pause per step of every pass, every descriptor closed, the chain shut
// down (or, where the set-up failed, never sent a byte) and the chip-select
// line released.
#include <ctype.h>
#include <errno.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fault_plan.h"
#include "fuzz_support.h"
#include "virtual_board.h"

namespace {

const long long kMaxSteps = 128;
const size_t kMaxArguments = 8;

// PASSES as documented: optional leading white space and sign, decimal
// digits and nothing after them, within 32 bits; empty is 0.
bool documentedPasses(const std::string& text, long long* value)
{
    *value = 0;
    if (text.empty())
        return true;
    size_t i = 0;
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i])))
        i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    long long magnitude = 0;
    for (; i < text.size(); i++) {
        if (!isdigit(static_cast<unsigned char>(text[i])))
            return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > 2147483648LL)
            return false;
    }
    *value = negative ? -magnitude : magnitude;
    return *value >= INT32_MIN && *value <= INT32_MAX;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    int setup = input.byte() % 6;

    std::vector<std::string> args = {"ledscroll"};
    if (input.left() > 0) {
        const std::string rest = input.rest();
        size_t start = 0;
        while (args.size() <= kMaxArguments) {
            size_t end = rest.find('\0', start);
            args.push_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    const int argc = static_cast<int>(args.size());

    long long passes = 2;
    const bool loops = argc > 2 && documentedPasses(args[2], &passes);
    if (!loops)
        passes = 2;
    const long long length = argc >= 2 ? static_cast<long long>(args[1].size()) : 0;
    if (passes > 0 && passes * (8 * length + 1) > kMaxSteps)
        setup = 3;

    test::resetLibrary();
    sim::BoardBuilder builder = sim::VirtualBoard::make();
    builder.modules(argc == 4 ? 8 : 4);
    if (setup == 1)
        builder.board("Banana Pi M2 Zero");
    else if (setup == 2)
        builder.noMachineId();
    else if (setup == 3)
        builder.noSpi();
    else if (setup == 5)
        builder.board("NanoPi Duo").loadOnChipSelect();
    // On the Raspberry Pi's sysfs lines the SPI set-up's two requests are
    // the run's first ioctls.
    sim::FaultPlan refusals;
    if (setup == 4)
        refusals.fail(sim::Call::Ioctl, 0, ENOTTY).fail(sim::Call::Ioctl, 1, ENOTTY);
    FILE* devNull = fopen("/dev/null", "w");
    builder.traceTo(devNull);  // long texts make long traces
    auto board = builder.build();
    long sleeps = 0;
    board->onSleep([&] { sleeps++; });

    const test::CommandRun run = test::runCommand(std::vector<std::string>(args.begin() + 1, args.end()));
    const int status = run.status;

    // The documented lines, and nothing else.
    if (argc < 2 || length > 255) {
        FUZZ_CHECK(status == 2);
        FUZZ_CHECK(run.out.empty());
        FUZZ_CHECK(board->openDescriptors() == 0);
    } else {
        std::string out;
        if (loops)
            out += "Loops: " + std::to_string(passes) + "\n";
        if (argc == 4)
            out += "bigBoi!\n";
        out += "Sending " + args[1] + "...\n";
        std::string err;
        const std::string spiLines =
            "Error setting SPI mode\nError setting SPI speed\nFailed to open the SPI bus\n"
            "Failed to open the SPI bus\nledscroll: /dev/spidev1.1: ";
        if (setup == 2)
            err = "Unrecognized board type, aborting...\nError initializing Gorvane library\n";
        if (setup == 3)
            err = spiLines + "No such file or directory\n";
        if (setup == 4)
            err = spiLines + "not an SPI device (Inappropriate ioctl for device)\n";
        const bool failed = !err.empty();
        if (setup == 5)
            err = "ledscroll: header pin 24 has no GPIO on NanoPi Duo: only the SPI device's own chip select "
                  "frames "
                  "the transfers (as with cs-pin = spi)\n";
        if (failed)
            out += "Problem initializing max7219\n";
        FUZZ_CHECK(run.out == out);
        FUZZ_CHECK(run.err == err);
        FUZZ_CHECK(status == (failed ? 1 : 0));

        // One pause a step, 8 steps a text byte, every pass. The chain
        // latches on chip select going idle, on the 5 set-up messages and
        // intensity 4, on the 8 rows of each step's frame and on shutdown;
        // latched by the SPI device's chip select, at each transfer.
        const long steps = !failed && passes > 0 ? static_cast<long>(passes * 8 * length) : 0;
        FUZZ_CHECK(sleeps == steps);
        FUZZ_CHECK(board->openDescriptors() == 0);
        if (board->chain() != nullptr) {
            const sim::Max7219Chain& chain = *board->chain();
            const uint64_t latches = setup == 5 ? 7 + 8 * steps : 8 + 8 * steps;
            FUZZ_CHECK(chain.latches() == (failed ? 0 : latches));
            for (int chip = 0; chip < chain.chips(); chip++)
                FUZZ_CHECK(chain.chip(chip).shutdown);
            FUZZ_CHECK(!board->exported(board->loadGPIO()));
        }
    }
    board.reset();
    fclose(devNull);
    return 0;
}
