// i2c detect, get, set and dump: devices on /dev/i2c-BUS.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "commands.h"
#include "gorvane.h"

namespace tool {

namespace {

const char kUsage[] = "usage: gvn i2c detect BUS\n"
                      "       gvn i2c get BUS ADDR REG [LENGTH]\n"
                      "       gvn i2c set BUS ADDR REG BYTE...\n"
                      "       gvn i2c dump BUS ADDR\n";
const char kHelp[] = "Talks to I2C devices on /dev/i2c-BUS, at 7-bit addresses 0x03 to 0x77.\n"
                     "\n"
                     "  detect  a table of the addresses: the address where a device answers a\n"
                     "          one-byte read, UU where a kernel driver holds it, -- elsewhere\n"
                     "  get     reads LENGTH bytes (1 to 256, default 1) from register REG on\n"
                     "  set     writes the BYTEs to register REG on, in one message\n"
                     "  dump    the 256 registers, one read each, 16 a row with their text\n";

const long kFirstAddress = 0x03, kLastAddress = 0x77;

bool parseBus(const std::string& text, int* bus, std::string* error)
{
    long n;
    if (!parseNumber(text, 0, 255, &n)) {
        *error = "bad bus \"" + text + "\": 0 to 255";
        return false;
    }
    *bus = static_cast<int>(n);
    return true;
}

bool parseAddress(const std::string& text, int* address, std::string* error)
{
    long n;
    if (!parseNumber(text, kFirstAddress, kLastAddress, &n)) {
        *error = "bad address \"" + text + "\": 0x03 to 0x77";
        return false;
    }
    *address = static_cast<int>(n);
    return true;
}

bool parseByte(const std::string& what, const std::string& text, unsigned char* byte, std::string* error)
{
    long n;
    if (!parseNumber(text, 0, 0xFF, &n)) {
        *error = "bad " + what + " \"" + text + "\": 0 to 0xff";
        return false;
    }
    *byte = static_cast<unsigned char>(n);
    return true;
}

std::string device(int bus, int address)
{
    char text[48];
    snprintf(text, sizeof text, "i2c bus %d address 0x%02x", bus, address);
    return text;
}

int detect(int bus)
{
    printf("     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n");
    for (int row = 0; row < 0x80; row += 16) {
        printf("%02x:", row);
        for (int address = row; address < row + 16; address++) {
            if (address > kLastAddress)
                break;
            if (address < kFirstAddress) {
                printf("   ");
                continue;
            }
            const int found = GvnProbeI2C(bus, address);
            if (found == -2) {
                printf("\n");
                fflush(stdout);
                return refused("i2c bus " + std::to_string(bus) + " cannot be opened");
            }
            if (found == 1)
                printf(" %02x", address);
            else if (found == -1)
                printf(" UU");
            else
                printf(" --");
        }
        printf("\n");
    }
    return 0;
}

int dump(int fd)
{
    printf("     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n");
    int failures = 0;
    for (int row = 0; row < 256; row += 16) {
        char text[17] = {0};
        printf("%02x:", row);
        for (int i = 0; i < 16; i++) {
            unsigned char byte;
            if (GvnReadI2C(fd, static_cast<unsigned char>(row + i), &byte, 1) == 1) {
                printf(" %02x", byte);
                text[i] = byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
            } else {
                printf(" XX");
                text[i] = 'X';
                failures++;
            }
        }
        printf("    %s\n", text);
    }
    return failures == 256 ? 1 : 0;
}

}  // namespace

int i2cCommand(const Args& args)
{
    if (helpAsked(args, kUsage, kHelp))
        return 0;
    if (args.empty())
        return usageError(kUsage, "no i2c command given");
    const std::string& what = args[0];
    const size_t given = args.size() - 1;
    std::string error;
    int bus = 0, address = 0;
    if (what == "detect") {
        if (given != 1)
            return usageError(kUsage, "i2c detect takes BUS");
        if (!parseBus(args[1], &bus, &error))
            return usageError(kUsage, error);
        return detect(bus);
    }
    if (what != "get" && what != "set" && what != "dump")
        return usageError(kUsage, "unknown i2c command \"" + what + "\"");
    if ((what == "dump" && given != 2) || (what == "get" && (given < 3 || given > 4)) ||
        (what == "set" && given < 4))
        return usageError(kUsage, "wrong number of arguments for i2c " + what);
    if (!parseBus(args[1], &bus, &error) || !parseAddress(args[2], &address, &error))
        return usageError(kUsage, error);
    unsigned char reg = 0;
    if (what != "dump" && !parseByte("register", args[3], &reg, &error))
        return usageError(kUsage, error);
    long length = 1;
    if (what == "get" && given == 4 && !parseNumber(args[4], 1, 256, &length))
        return usageError(kUsage, "bad length \"" + args[4] + "\": 1 to 256");
    std::vector<unsigned char> bytes;
    if (what == "set") {
        if (given - 3 > 256)
            return usageError(kUsage, "more than 256 bytes");
        for (size_t i = 4; i < args.size(); i++) {
            unsigned char byte;
            if (!parseByte("byte", args[i], &byte, &error))
                return usageError(kUsage, error);
            bytes.push_back(byte);
        }
    }

    const int fd = GvnOpenI2C(bus, address);
    if (fd < 0)
        return refused(device(bus, address) + ": " + strerror(errno));
    int status = 0;
    if (what == "dump") {
        status = dump(fd);
        if (status)
            refused(device(bus, address) + " answered no read");
    } else if (what == "get") {
        std::vector<unsigned char> buffer(static_cast<size_t>(length));
        const int got = GvnReadI2C(fd, reg, buffer.data(), static_cast<int>(length));
        if (got != length) {
            status = refused(device(bus, address) + ": " + (got < 0 ? strerror(errno) : "short read"));
        } else {
            for (long i = 0; i < length; i++)
                printf(i + 1 < length ? "0x%02x " : "0x%02x\n", buffer[static_cast<size_t>(i)]);
        }
    } else {
        const int sent = GvnWriteI2C(fd, reg, bytes.data(), static_cast<int>(bytes.size()));
        if (sent != static_cast<int>(bytes.size()) + 1)
            status = refused(device(bus, address) + ": " + (sent < 0 ? strerror(errno) : "short write"));
    }
    GvnCloseI2C(fd);
    return status;
}

}  // namespace tool
