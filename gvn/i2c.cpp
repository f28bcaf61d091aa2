// i2c detect, get, set and dump: devices on /dev/i2c-BUS.
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <string.h>

#include "commands.h"
#include "gorvane.h"
#include "kernel.h"

namespace tool {

namespace {

const char kUsage[] = "usage: gvn i2c [--verbose] detect BUS\n"
                      "       gvn i2c [--verbose] get BUS ADDR REG [LENGTH]\n"
                      "       gvn i2c [--verbose] set BUS ADDR REG BYTE...\n"
                      "       gvn i2c [--verbose] dump BUS ADDR\n";
const char kHelp[] = "Talks to I2C devices on /dev/i2c-BUS, at 7-bit addresses 0x03 to 0x77.\n"
                     "\n"
                     "  detect  a table of the addresses: the address where a device answers a\n"
                     "          one-byte read, UU where a kernel driver holds it, -- elsewhere\n"
                     "  get     reads LENGTH bytes (1 to 256, default 1) from register REG on\n"
                     "  set     writes the BYTEs to register REG on, in one message\n"
                     "  dump    the 256 registers, one read each, 16 a row with their text\n"
                     "\n"
                     "An adapter that takes SMBus calls only (no plain I2C transfers) is\n"
                     "talked to with them, as i2c-tools do; --verbose says so on standard error.\n";

// The 7-bit addresses that detect scans and parseAddress accepts; the rest of 0x00 to 0x7f is
// never probed.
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

// what names the value in the message, "register" or "byte".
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
    // 48 bytes hold the longest parsed case, "i2c bus 255 address 0x77".
    char text[48];
    snprintf(text, sizeof text, "i2c bus %d address 0x%02x", bus, address);
    return text;
}

// Whether the adapter behind fd takes plain I2C messages; one that does
// not answer I2C_FUNCS is taken to.
unsigned long adapterFunctions(int fd)
{
    unsigned long functions = 0;
    // When the query fails, the plain I2C path is assumed, so the library's calls are used.
    if (kernelIoctl(fd, I2C_FUNCS, reinterpret_cast<unsigned long>(&functions)) < 0)
        return I2C_FUNC_I2C;
    return functions;
}

int smbus(int fd, char readWrite, unsigned char command, int size, i2c_smbus_data* data)
{
    // Zeroed first. data may be null, as it is for a quick write.
    i2c_smbus_ioctl_data call = {};
    call.read_write = readWrite;
    call.command = command;
    call.size = static_cast<__u32>(size);
    call.data = data;
    return kernelIoctl(fd, I2C_SMBUS, reinterpret_cast<unsigned long>(&call));
}

// The SMBus counterparts of the library's register read and write: I2C
// block transfers (up to 32 bytes each) where the adapter has them, else a
// byte-data call per register. Results as GvnReadI2C's and GvnWriteI2C's.
int smbusRead(int fd, unsigned long functions, unsigned char reg, unsigned char* buf, int length)
{
    int done = 0;
    while (done < length) {
        i2c_smbus_data data = {};
        // The register counter is a byte, so a run wraps: reg 0xF0 with 32 bytes covers 0xF0 to
        // 0xFF, then 0x00 to 0x0F.
        const unsigned char at = static_cast<unsigned char>(reg + done);
        const int left = length - done;
        // A block call is used only for two or more bytes. A single byte, or any read on an
        // adapter without I2C block reads, goes by byte-data. Worked: 70 bytes with blocks are
        // read as 32, 32 and 6; 33 bytes are a block of 32, then one byte-data call.
        if (left > 1 && (functions & I2C_FUNC_SMBUS_READ_I2C_BLOCK)) {
            const int chunk = left > I2C_SMBUS_BLOCK_MAX ? I2C_SMBUS_BLOCK_MAX : left;
            // block[0] carries the count asked for going in, and the count the kernel filled
            // coming out.
            data.block[0] = static_cast<__u8>(chunk);
            if (smbus(fd, I2C_SMBUS_READ, at, I2C_SMBUS_I2C_BLOCK_DATA, &data) < 0)
                return done ? done : -1;
            // Capped at chunk so a larger count from the adapter cannot copy more than was asked
            // for.
            const int got = data.block[0] > chunk ? chunk : data.block[0];
            memcpy(buf + done, data.block + 1, static_cast<size_t>(got));
            done += got;
            // A short block ends the read with what arrived, and get then reports a short read.
            if (got < chunk)
                return done;
        } else {
            if (smbus(fd, I2C_SMBUS_READ, at, I2C_SMBUS_BYTE_DATA, &data) < 0)
                return done ? done : -1;
            buf[done++] = data.byte;
        }
    }
    return done;
}

int smbusWrite(int fd, unsigned long functions, unsigned char reg, const unsigned char* bytes, int length)
{
    // Split the way smbusRead splits: blocks of up to 32 where the adapter writes I2C blocks,
    // single bytes otherwise, each at reg plus the bytes already sent.
    int done = 0;
    while (done < length) {
        i2c_smbus_data data = {};
        const unsigned char at = static_cast<unsigned char>(reg + done);
        const int left = length - done;
        if (left > 1 && (functions & I2C_FUNC_SMBUS_WRITE_I2C_BLOCK)) {
            const int chunk = left > I2C_SMBUS_BLOCK_MAX ? I2C_SMBUS_BLOCK_MAX : left;
            data.block[0] = static_cast<__u8>(chunk);
            memcpy(data.block + 1, bytes + done, static_cast<size_t>(chunk));
            if (smbus(fd, I2C_SMBUS_WRITE, at, I2C_SMBUS_I2C_BLOCK_DATA, &data) < 0)
                return -1;
            done += chunk;
        } else {
            data.byte = bytes[done];
            if (smbus(fd, I2C_SMBUS_WRITE, at, I2C_SMBUS_BYTE_DATA, &data) < 0)
                return -1;
            done++;
        }
    }
    return done + 1;  // as GvnWriteI2C counts: the register byte too
}

std::string busPath(int bus) { return "/dev/i2c-" + std::to_string(bus); }

void sayWhy(bool verbose, int bus)
{
    // Only --verbose reports the SMBus fallback; the transfers are the same either way.
    if (verbose)
        fprintf(stderr, "gvn: i2c bus %d takes SMBus calls only: using them\n", bus);
}

// detect on an SMBus-only adapter: an address answers when it acknowledges
// a receive-byte call (a quick write where the adapter has no receive byte);
// EBUSY on selecting it means a driver holds it. Returns -2 where the bus
// cannot be opened, else the table's status.
int smbusProbe(int fd, unsigned long functions, int address)
{
    // Selecting the address: EBUSY means a kernel driver holds it (UU, -1), and any other failure
    // shows as no device (0).
    if (kernelIoctl(fd, I2C_SLAVE, static_cast<unsigned long>(address)) < 0)
        return errno == EBUSY ? -1 : 0;
    i2c_smbus_data data = {};
    // An adapter with receive byte reads one byte; one without it is tried with a quick write,
    // which carries no data byte.
    const int result = (functions & I2C_FUNC_SMBUS_READ_BYTE)
                           ? smbus(fd, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data)
                           : smbus(fd, I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr);
    // Any failed call, a missing acknowledge included, counts as no device.
    return result < 0 ? 0 : 1;
}

int detect(int bus, bool verbose)
{
    // Stays I2C_FUNC_I2C when the bus does not open, so the table takes the GvnProbeI2C path,
    // whose -2 ends it.
    unsigned long functions = I2C_FUNC_I2C;
    const int busFd = kernelOpen(busPath(bus).c_str(), O_RDWR);
    if (busFd >= 0)
        functions = adapterFunctions(busFd);
    const bool plain = functions & I2C_FUNC_I2C;
    if (!plain)
        sayWhy(verbose, bus);
    printf("     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n");
    // Eight rows of 16 addresses. The first row leaves 0x00 to 0x02 blank, and the last row stops
    // after 0x77.
    for (int row = 0; row < 0x80; row += 16) {
        printf("%02x:", row);
        for (int address = row; address < row + 16; address++) {
            if (address > kLastAddress)
                break;
            if (address < kFirstAddress) {
                printf("   ");
                continue;
            }
            const int found = plain ? GvnProbeI2C(bus, address) : smbusProbe(busFd, functions, address);
            // Finishes the row and flushes standard output, so the partial table is written before
            // the refusal on standard error.
            if (found == -2) {
                printf("\n");
                fflush(stdout);
                if (busFd >= 0)
                    kernelClose(busFd);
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
    if (busFd >= 0)
        kernelClose(busFd);
    return 0;
}

// The register reads and writes of get, set and dump, plain or SMBus.
struct Device {
    int fd;
    unsigned long functions;
    // Chosen per call from the functions read once at open, so get, set and dump share one path.
    bool plain() const { return functions & I2C_FUNC_I2C; }
    int read(unsigned char reg, unsigned char* buf, int length) const
    {
        return plain() ? GvnReadI2C(fd, reg, buf, length) : smbusRead(fd, functions, reg, buf, length);
    }
    int write(unsigned char reg, const unsigned char* bytes, int length) const
    {
        return plain() ? GvnWriteI2C(fd, reg, bytes, length) : smbusWrite(fd, functions, reg, bytes, length);
    }
};

int dump(const Device& dev)
{
    // Each register is read on its own, so a register that does not answer marks only its own cell
    // XX and its text X.
    printf("     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n");
    int failures = 0;
    for (int row = 0; row < 256; row += 16) {
        // 17 bytes: 16 characters plus the ending zero, which the loop never writes over.
        char text[17] = {0};
        printf("%02x:", row);
        for (int i = 0; i < 16; i++) {
            unsigned char byte;
            if (dev.read(static_cast<unsigned char>(row + i), &byte, 1) == 1) {
                printf(" %02x", byte);
                // Only 0x20 to 0x7E print as themselves; other bytes print as '.'.
                text[i] = byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
            } else {
                printf(" XX");
                text[i] = 'X';
                failures++;
            }
        }
        printf("    %s\n", text);
    }
    // 1 only when no register answered; a partial dump still succeeds.
    return failures == 256 ? 1 : 0;
}

}  // namespace

static int i2cRun(const Args& args, bool verbose);

int i2cCommand(const Args& args)
{
    if (helpAsked(args, kUsage, kHelp))
        return 0;
    // --verbose is taken only as the first argument, before the i2c command.
    const bool verbose = !args.empty() && args[0] == "--verbose";
    if (verbose)
        return i2cRun(Args(args.begin() + 1, args.end()), true);
    return i2cRun(args, false);
}

static int i2cRun(const Args& args, bool verbose)
{
    if (args.empty())
        return usageError(kUsage, "no i2c command given");
    const std::string& what = args[0];
    // given counts the arguments after the i2c command. dump takes BUS ADDR (2), get takes BUS
    // ADDR REG and an optional LENGTH (3 or 4), and set takes BUS ADDR REG and at least one BYTE
    // (4 or more).
    const size_t given = args.size() - 1;
    std::string error;
    int bus = 0, address = 0;
    if (what == "detect") {
        if (given != 1)
            return usageError(kUsage, "i2c detect takes BUS");
        if (!parseBus(args[1], &bus, &error))
            return usageError(kUsage, error);
        return detect(bus, verbose);
    }
    if (what != "get" && what != "set" && what != "dump")
        return usageError(kUsage, "unknown i2c command \"" + what + "\"");
    if ((what == "dump" && given != 2) || (what == "get" && (given < 3 || given > 4)) ||
        (what == "set" && given < 4))
        return usageError(kUsage, "wrong number of arguments for i2c " + what);
    // Everything is parsed before the bus is opened, so a usage error makes no device call.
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
        // Worked: "set 1 0x20 0x00 1 2" has given 5, so two bytes. More than 256 bytes is refused
        // before any byte is parsed.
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
    // The adapter's functions are read once here and kept in dev for every transfer.
    const Device dev{fd, adapterFunctions(fd)};
    if (!dev.plain())
        sayWhy(verbose, bus);
    int status = 0;
    if (what == "dump") {
        status = dump(dev);
        // dump already set status to 1; refused is called only for its message.
        if (status)
            refused(device(bus, address) + " answered no read");
    } else if (what == "get") {
        std::vector<unsigned char> buffer(static_cast<size_t>(length));
        const int got = dev.read(reg, buffer.data(), static_cast<int>(length));
        // A short or failed read prints no bytes; strerror(errno) is used only when got is
        // negative.
        if (got != length) {
            status = refused(device(bus, address) + ": " + (got < 0 ? strerror(errno) : "short read"));
        } else {
            // The bytes go on one line as 0x.. separated by spaces, with the newline after the
            // last.
            for (long i = 0; i < length; i++)
                printf(i + 1 < length ? "0x%02x " : "0x%02x\n", buffer[static_cast<size_t>(i)]);
        }
    } else {
        const int sent = dev.write(reg, bytes.data(), static_cast<int>(bytes.size()));
        // Both paths count the register byte, so a full write returns the byte count plus one.
        if (sent != static_cast<int>(bytes.size()) + 1)
            status = refused(device(bus, address) + ": " + (sent < 0 ? strerror(errno) : "short write"));
    }
    // Once the bus is opened, it is closed on every path, whatever the status.
    GvnCloseI2C(fd);
    return status;
}

}  // namespace tool
