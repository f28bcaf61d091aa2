// spi: one full-duplex transfer on /dev/spidevBUS.1.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "commands.h"
#include "gorvane.h"

namespace tool {

namespace {

const char kUsage[] = "usage: gvn spi [--speed HZ] BUS BYTE...\n";
const char kHelp[] = "Sends the BYTEs on /dev/spidevBUS.1 (mode 0) in one full-duplex transfer\n"
                     "and prints the bytes received meanwhile.\n"
                     "\n"
                     "  --speed HZ   the clock, 1000 to 100000000 (default 1000000)\n";

const size_t kMaxBytes = 4096;  // spidev's default buffer

}  // namespace

int spiCommand(const Args& args)
{
    if (helpAsked(args, kUsage, kHelp))
        return 0;
    // bus starts at -1 to mean unset: the first non-option argument becomes the bus, and every
    // later one a byte.
    long speed = 1000000, bus = -1;
    std::vector<unsigned char> tx;
    for (size_t i = 0; i < args.size(); i++) {
        std::string value;
        bool missing = false;
        long n;
        // --speed may come before, between or after the bytes; a later one overrides an earlier
        // one.
        if (optionValue(args, &i, "--speed", &value, &missing)) {
            if (!parseNumber(value, 1000, 100000000, &speed))
                return usageError(kUsage, "bad --speed \"" + value + "\": 1000 to 100000000");
        } else if (missing) {
            return usageError(kUsage, args[i] + " needs a value");
        } else if (bus < 0) {
            if (!parseNumber(args[i], 0, 255, &bus))
                return usageError(kUsage, "bad bus \"" + args[i] + "\": 0 to 255");
        } else {
            if (!parseNumber(args[i], 0, 0xFF, &n))
                return usageError(kUsage, "bad byte \"" + args[i] + "\": 0 to 0xff");
            tx.push_back(static_cast<unsigned char>(n));
        }
    }
    if (bus < 0)
        return usageError(kUsage, "no BUS given");
    if (tx.empty())
        return usageError(kUsage, "no BYTE given");
    // Checked before the device is opened, so an oversized list never reaches it.
    if (tx.size() > kMaxBytes)
        return usageError(kUsage, "more than 4096 bytes");

    const int fd = GvnOpenSPI(static_cast<int>(bus), static_cast<int>(speed));
    if (fd < 0) {
        // The package's udev rules give the spidev devices to the group spi.
        const int why = errno;
        return refused("/dev/spidev" + std::to_string(bus) + ".1 cannot be opened: " + strerror(why) +
                       (why == EACCES || why == EPERM ? " (join the group spi)" : ""));
    }
    // rx is sized to tx: a full-duplex transfer clocks in one byte for each byte sent.
    std::vector<unsigned char> rx(tx.size());
    const int moved = GvnReadWriteSPI(fd, tx.data(), rx.data(), static_cast<int>(tx.size()));
    // errno is read before GvnCloseSPI, which could overwrite it.
    const int error = errno;
    GvnCloseSPI(fd);
    // Anything short of the whole length fails; a negative count reports the saved errno.
    if (moved != static_cast<int>(tx.size()))
        return refused("/dev/spidev" + std::to_string(bus) +
                       ".1: " + (moved < 0 ? strerror(error) : "short transfer"));
    // Bytes are separated by spaces with a newline after the last, e.g. "0x00 0xff".
    for (size_t i = 0; i < rx.size(); i++)
        printf(i + 1 < rx.size() ? "0x%02x " : "0x%02x\n", rx[i]);
    return 0;
}

}  // namespace tool
