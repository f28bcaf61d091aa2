// The kernel boundary bound to a sink: a Raspberry Pi 4 as its kernel shows
// itself to the scroller, answering every call at once, so that what a
// benchmark measures is the program's own work.
//
// The sink holds what the kernel would for the calls the benchmarks make:
// Armbian's /run/machine.id, the legacy sysfs GPIO class as a kernel since
// 6.6 numbers it (the SoC's controller from 512, so header pin 24 is GPIO
// 520), its export, unexport, direction and value files with the kernel's
// refusals (a line not exported has no files, an input takes no value, an
// unknown word is EINVAL), and spidev1.1 with the spidev requests, which
// report a transfer's length. Nothing goes anywhere and the clock stands
// still. A call the kernel would refuse is refused with its error and
// counted (kernel_sink.h): a benchmark whose calls are refused is measuring
// a chain that is not set up. Calls the benchmarks never make (poll, a
// shell, threads) are refused as well, and counted.
//
// BENCH_SINK_FAULT shows one of the faults a real board has (see kFaults),
// so that a benchmark's refusal to run on them can be seen.
#include "kernel_sink.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kernel.h"

namespace {

enum class Fault { None, NoBoard, NoSpiDevice, NotAnSpiDevice, GpioNotPermitted, LineTaken, Unknown };

struct FaultName {
    Fault fault;
    const char* name;
};
// no-board: neither /run/machine.id nor a device tree (not a board at all).
// no-spi-device: SPI bus 1 not enabled, no /dev/spidev1.1.
// not-an-spi-device: /dev/spidev1.1 opens but is no spidev (every SPI
//     request ENOTTY, as /dev/null or a tty answers).
// gpio-not-permitted: a user without the right to the GPIO class (export
//     EACCES).
// line-taken: GPIO 520 held by a driver (SPI 0's chip select 0 is that
//     pin): export EBUSY, and no gpio520 directory.
const FaultName kFaults[] = {
    {Fault::NoBoard, "no-board"},
    {Fault::NoSpiDevice, "no-spi-device"},
    {Fault::NotAnSpiDevice, "not-an-spi-device"},
    {Fault::GpioNotPermitted, "gpio-not-permitted"},
    {Fault::LineTaken, "line-taken"},
};

Fault readFault()
{
    const char* asked = getenv("BENCH_SINK_FAULT");
    if (asked == nullptr || *asked == '\0')
        return Fault::None;
    for (const FaultName& f : kFaults) {
        if (strcmp(asked, f.name) == 0)
            return f.fault;
    }
    return Fault::Unknown;
}

// Read once, before main: the answers look at it.
const Fault kFault = readFault();

// What the kernel numbers the lines of the two GPIO controllers from.
const int kFirstLine = 512;
const int kLineCount = 58 + 8;
const int kTakenLine = kFirstLine + 8;  // header pin 24
const char kSpiDevice[] = "/dev/spidev1.1";
const size_t kSpiBufferSize = 4096;  // spidev's bufsiz

struct StaticFile {
    const char* path;
    const char* content;
    size_t size;
};
// A file's whole text, its size taken from the literal (a NUL in it counts).
template <size_t N>
constexpr StaticFile staticFile(const char* path, const char (&text)[N])
{
    return {path, text, N - 1};
}
const StaticFile kFiles[] = {
    staticFile("/run/machine.id", "Raspberry Pi\n"),  // as Armbian writes it
    staticFile("/proc/device-tree/model", "Raspberry Pi 4 Model B Rev 1.4\0"),
    staticFile("/sys/class/gpio/gpiochip512/label", "pinctrl-bcm2711\n"),
    staticFile("/sys/class/gpio/gpiochip512/base", "512\n"),
    staticFile("/sys/class/gpio/gpiochip512/ngpio", "58\n"),
    staticFile("/sys/class/gpio/gpiochip570/label", "raspberrypi-exp-gpio\n"),
    staticFile("/sys/class/gpio/gpiochip570/base", "570\n"),
    staticFile("/sys/class/gpio/gpiochip570/ngpio", "8\n"),
};

struct Line {
    bool exported;
    bool output;
    bool high;
};
Line lines[kLineCount];

struct Spidev {
    unsigned char mode;
    unsigned char bits;
    unsigned speedHz;
};
Spidev spidev = {0, 8, 125000000};

enum class Node { Free, File, Export, Unexport, Direction, Value, Spi };

struct Descriptor {
    Node node;
    int accessMode;
    size_t position;
    const StaticFile* file;  // Node::File
    int line;                // Direction and Value: the index in lines
    char path[48];
};
const int kFirstDescriptor = 3;  // after standard input, output and error
Descriptor descriptors[16];

int refusals = 0;
char firstRefusal[160] = "";

// Refuses a call with error, as the kernel would, and notes it.
int refuse(int error, const char* call, const char* path, const char* what = "")
{
    if (refusals++ == 0)
        snprintf(firstRefusal, sizeof firstRefusal, "%s %s%s: %s", call, path, what, strerror(error));
    errno = error;
    return -1;
}

Descriptor* descriptor(int fd)
{
    const int slot = fd - kFirstDescriptor;
    if (slot < 0 || slot >= static_cast<int>(sizeof descriptors / sizeof descriptors[0]) ||
        descriptors[slot].node == Node::Free)
        return nullptr;
    return &descriptors[slot];
}

const char* pathOf(int fd)
{
    const Descriptor* d = descriptor(fd);
    return d != nullptr ? d->path : "(no such descriptor)";
}

// A number as the kernel's kstrtoint family takes one: an optional sign
// ('-' only where negative is allowed), digits in base 0 (0x hex, leading 0
// octal), at most one newline after them.
bool parseNumber(const void* buf, size_t count, bool allowNegative, long* value)
{
    char text[32];
    if (count == 0 || count >= sizeof text)
        return false;
    memcpy(text, buf, count);
    text[count] = '\0';
    if (text[count - 1] == '\n')
        text[count - 1] = '\0';
    const char* digits = text;
    if (*digits == '+' || (allowNegative && *digits == '-'))
        digits++;
    if (*digits < '0' || *digits > '9')
        return false;
    char* end;
    errno = 0;
    *value = strtol(text[0] == '+' ? text + 1 : text, &end, 0);
    return errno == 0 && *end == '\0';
}

// sysfs_streq: the same words, a trailing newline on either side aside.
bool sameWord(const void* buf, size_t count, const char* word)
{
    const char* text = static_cast<const char*>(buf);
    if (count > 0 && text[count - 1] == '\n')
        count--;
    return count == strlen(word) && memcmp(text, word, count) == 0;
}

// The line a GPIO number names, or -1.
int lineIndex(long gpio)
{
    return gpio >= kFirstLine && gpio < kFirstLine + kLineCount ? static_cast<int>(gpio - kFirstLine) : -1;
}

// The files that name the board, which a system that is no board lacks.
bool namesTheBoard(const char* path)
{
    return strcmp(path, "/run/machine.id") == 0 || strcmp(path, "/proc/device-tree/model") == 0;
}

// "/sys/class/gpio/gpioN/ATTRIBUTE": the line's index and the attribute, or
// false for any other path.
bool lineAttribute(const char* path, int* line, const char** attribute)
{
    static const char kPrefix[] = "/sys/class/gpio/gpio";
    if (strncmp(path, kPrefix, sizeof kPrefix - 1) != 0)
        return false;
    const char* at = path + sizeof kPrefix - 1;
    if (*at < '1' || *at > '9')
        return false;
    char* end;
    const long gpio = strtol(at, &end, 10);
    if (*end != '/')
        return false;
    *line = lineIndex(gpio);
    *attribute = end + 1;
    return *line >= 0;
}

// The text a read of a line attribute gives.
const char* lineText(const Descriptor& d)
{
    const Line& l = lines[d.line];
    if (d.node == Node::Direction)
        return l.output ? "out\n" : "in\n";
    return l.high ? "1\n" : "0\n";
}

ssize_t writeExport(const Descriptor& d, const void* buf, size_t count, bool exporting)
{
    long gpio;
    if (!parseNumber(buf, count, false, &gpio))
        return refuse(EINVAL, "write", d.path);
    const int line = lineIndex(gpio);
    if (line < 0)
        return refuse(EINVAL, "write", d.path);
    char what[24];
    snprintf(what, sizeof what, " %ld", gpio);
    if (exporting) {
        if (lines[line].exported || (kFault == Fault::LineTaken && gpio == kTakenLine))
            return refuse(EBUSY, "write", d.path, what);
        lines[line] = Line{true, false, false};
    } else {
        if (!lines[line].exported)
            return refuse(EINVAL, "write", d.path, what);
        lines[line].exported = false;
    }
    return static_cast<ssize_t>(count);
}

ssize_t writeLine(const Descriptor& d, const void* buf, size_t count)
{
    Line& l = lines[d.line];
    if (!l.exported)
        return refuse(ENODEV, "write", d.path);  // unexported while open
    if (d.node == Node::Direction) {
        if (sameWord(buf, count, "out") || sameWord(buf, count, "low"))
            l = Line{true, true, false};
        else if (sameWord(buf, count, "high"))
            l = Line{true, true, true};
        else if (sameWord(buf, count, "in"))
            l.output = false;
        else
            return refuse(EINVAL, "write", d.path);
        return static_cast<ssize_t>(count);
    }
    if (!l.output)
        return refuse(EPERM, "write", d.path);
    // The scroller's one-byte "0" and "1", then anything else kstrtol takes.
    const char c = *static_cast<const char*>(buf);
    if (count == 1 && (c == '0' || c == '1')) {
        l.high = c == '1';
        return 1;
    }
    long value;
    if (!parseNumber(buf, count, true, &value))
        return refuse(EINVAL, "write", d.path);
    l.high = value != 0;
    return static_cast<ssize_t>(count);
}

const char* spiRequestName(unsigned long request)
{
    switch (request) {
    case SPI_IOC_WR_MODE: return " SPI_IOC_WR_MODE";
    case SPI_IOC_RD_MODE: return " SPI_IOC_RD_MODE";
    case SPI_IOC_WR_MAX_SPEED_HZ: return " SPI_IOC_WR_MAX_SPEED_HZ";
    case SPI_IOC_RD_MAX_SPEED_HZ: return " SPI_IOC_RD_MAX_SPEED_HZ";
    case SPI_IOC_WR_BITS_PER_WORD: return " SPI_IOC_WR_BITS_PER_WORD";
    case SPI_IOC_RD_BITS_PER_WORD: return " SPI_IOC_RD_BITS_PER_WORD";
    case SPI_IOC_MESSAGE(1): return " SPI_IOC_MESSAGE(1)";
    default: return " (a request)";
    }
}

int spiIoctl(const Descriptor& d, unsigned long request, unsigned long arg)
{
    if (kFault == Fault::NotAnSpiDevice || _IOC_TYPE(request) != SPI_IOC_MAGIC)
        return refuse(ENOTTY, "ioctl", d.path, spiRequestName(request));
    // SPI_IOC_MESSAGE(N): the transfers' lengths, within spidev's buffer.
    if (_IOC_NR(request) == 0 && _IOC_DIR(request) == _IOC_WRITE) {
        if (_IOC_SIZE(request) % sizeof(spi_ioc_transfer) != 0)
            return refuse(EINVAL, "ioctl", d.path, spiRequestName(request));
        const auto* transfers = reinterpret_cast<const spi_ioc_transfer*>(arg);
        size_t total = 0;
        for (size_t i = 0; i < _IOC_SIZE(request) / sizeof(spi_ioc_transfer); i++) {
            if (transfers[i].bits_per_word != 0 && transfers[i].bits_per_word != 8)
                return refuse(EINVAL, "ioctl", d.path, spiRequestName(request));
            total += transfers[i].len;
            if (total > kSpiBufferSize)
                return refuse(EMSGSIZE, "ioctl", d.path, spiRequestName(request));
        }
        return static_cast<int>(total);
    }
    switch (request) {
    case SPI_IOC_WR_MODE: {
        // The controller's modes: clock polarity and phase, CS high, no CS.
        const unsigned char mode = *reinterpret_cast<const unsigned char*>(arg);
        if (mode & ~(SPI_CPHA | SPI_CPOL | SPI_CS_HIGH | SPI_NO_CS))
            return refuse(EINVAL, "ioctl", d.path, spiRequestName(request));
        spidev.mode = mode;
        return 0;
    }
    case SPI_IOC_RD_MODE: *reinterpret_cast<unsigned char*>(arg) = spidev.mode; return 0;
    case SPI_IOC_WR_MAX_SPEED_HZ: {
        const unsigned speed = *reinterpret_cast<const unsigned*>(arg);
        if (speed == 0)
            return refuse(EINVAL, "ioctl", d.path, spiRequestName(request));
        spidev.speedHz = speed;
        return 0;
    }
    case SPI_IOC_RD_MAX_SPEED_HZ: *reinterpret_cast<unsigned*>(arg) = spidev.speedHz; return 0;
    case SPI_IOC_WR_BITS_PER_WORD: {
        const unsigned char bits = *reinterpret_cast<const unsigned char*>(arg);
        if (bits != 0 && bits != 8)
            return refuse(EINVAL, "ioctl", d.path, spiRequestName(request));
        spidev.bits = 8;
        return 0;
    }
    case SPI_IOC_RD_BITS_PER_WORD: *reinterpret_cast<unsigned char*>(arg) = spidev.bits; return 0;
    default: return refuse(ENOTTY, "ioctl", d.path, spiRequestName(request));
    }
}

}  // namespace

int sinkRefusals(void) { return refusals; }
const char* sinkFirstRefusal(void) { return firstRefusal; }

const char* sinkFault(void)
{
    const Fault f = kFault;
    if (f == Fault::None)
        return "";
    for (const FaultName& known : kFaults) {
        if (known.fault == f)
            return known.name;
    }
    return nullptr;
}

const char* sinkFaultNames(void)
{
    static char names[128];
    if (names[0] == '\0') {
        for (const FaultName& f : kFaults)
            snprintf(names + strlen(names), sizeof names - strlen(names), "%s%s", names[0] ? ", " : "",
                     f.name);
    }
    return names;
}

int kernelOpen(const char* path, int flags)
{
    Descriptor opened = {};
    opened.accessMode = flags & O_ACCMODE;
    snprintf(opened.path, sizeof opened.path, "%s", path);
    int line;
    const char* attribute;
    if (strcmp(path, kSpiDevice) == 0) {
        if (kFault == Fault::NoSpiDevice)
            return refuse(ENOENT, "open", path);
        opened.node = Node::Spi;
    } else if (strcmp(path, "/sys/class/gpio/export") == 0 || strcmp(path, "/sys/class/gpio/unexport") == 0) {
        // Write-only attributes.
        if (kFault == Fault::GpioNotPermitted || opened.accessMode != O_WRONLY)
            return refuse(EACCES, "open", path);
        opened.node = strcmp(path, "/sys/class/gpio/export") == 0 ? Node::Export : Node::Unexport;
    } else if (lineAttribute(path, &line, &attribute)) {
        if (!lines[line].exported || (strcmp(attribute, "direction") != 0 && strcmp(attribute, "value") != 0))
            return refuse(ENOENT, "open", path);
        opened.node = attribute[0] == 'd' ? Node::Direction : Node::Value;
        opened.line = line;
    } else {
        for (const StaticFile& f : kFiles) {
            if (strcmp(path, f.path) == 0)
                opened.file = &f;
        }
        if (opened.file == nullptr || (kFault == Fault::NoBoard && namesTheBoard(path)))
            return refuse(ENOENT, "open", path);
        if (opened.accessMode != O_RDONLY)
            return refuse(EACCES, "open", path);  // read-only attributes
        opened.node = Node::File;
    }
    // The lowest free descriptor.
    for (Descriptor& d : descriptors) {
        if (d.node == Node::Free) {
            d = opened;
            return kFirstDescriptor + static_cast<int>(&d - descriptors);
        }
    }
    return refuse(EMFILE, "open", path);
}

int kernelClose(int fd)
{
    Descriptor* d = descriptor(fd);
    if (d == nullptr)
        return refuse(EBADF, "close", pathOf(fd));
    d->node = Node::Free;
    return 0;
}

ssize_t kernelListDirectory(const char* path, char* buffer, size_t size)
{
    if (strcmp(path, "/sys/class/gpio") != 0)
        return refuse(ENOENT, "list", path);
    size_t used = 0;
    const auto add = [&](const char* name) {
        const size_t length = strlen(name) + 1;
        if (length <= size - used) {
            memcpy(buffer + used, name, length);
            used += length;
        }
    };
    add("export");
    for (int i = 0; i < kLineCount; i++) {
        if (lines[i].exported) {
            char name[16];
            snprintf(name, sizeof name, "gpio%d", kFirstLine + i);
            add(name);
        }
    }
    add("gpiochip512");
    add("gpiochip570");
    add("unexport");
    return static_cast<ssize_t>(used);
}

ssize_t kernelRead(int fd, void* buf, size_t count)
{
    Descriptor* d = descriptor(fd);
    if (d == nullptr || d->accessMode == O_WRONLY)
        return refuse(EBADF, "read", pathOf(fd));
    if (d->node == Node::Spi) {
        if (kFault == Fault::NotAnSpiDevice)
            return 0;
        if (count > kSpiBufferSize)
            return refuse(EMSGSIZE, "read", d->path);
        memset(buf, 0, count);  // nothing answers on MISO
        return static_cast<ssize_t>(count);
    }
    const char* text = d->node == Node::File ? d->file->content : lineText(*d);
    const size_t size = d->node == Node::File ? d->file->size : strlen(text);
    if (d->node != Node::File && !lines[d->line].exported)
        return refuse(ENODEV, "read", d->path);
    const size_t n = d->position < size ? (count < size - d->position ? count : size - d->position) : 0;
    memcpy(buf, text + d->position, n);
    d->position += n;
    return static_cast<ssize_t>(n);
}

ssize_t kernelWrite(int fd, const void* buf, size_t count)
{
    Descriptor* d = descriptor(fd);
    if (d == nullptr || d->accessMode == O_RDONLY)
        return refuse(EBADF, "write", pathOf(fd));
    switch (d->node) {
    case Node::Value:
    case Node::Direction: return writeLine(*d, buf, count);
    case Node::Export: return writeExport(*d, buf, count, true);
    case Node::Unexport: return writeExport(*d, buf, count, false);
    case Node::Spi:
        if (kFault != Fault::NotAnSpiDevice && count > kSpiBufferSize)
            return refuse(EMSGSIZE, "write", d->path);
        return static_cast<ssize_t>(count);
    default: return refuse(EBADF, "write", d->path);
    }
}

off_t kernelLseek(int fd, off_t offset, int whence)
{
    Descriptor* d = descriptor(fd);
    if (d == nullptr)
        return refuse(EBADF, "lseek", pathOf(fd));
    if (d->node == Node::Spi && kFault != Fault::NotAnSpiDevice)
        return refuse(ESPIPE, "lseek", d->path);
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off_t>(d->position) : -1;
    if (base < 0 || base + offset < 0)
        return refuse(EINVAL, "lseek", d->path);
    d->position = static_cast<size_t>(base + offset);
    return static_cast<off_t>(d->position);
}

int kernelIoctl(int fd, unsigned long request, unsigned long arg)
{
    Descriptor* d = descriptor(fd);
    if (d == nullptr)
        return refuse(EBADF, "ioctl", pathOf(fd), spiRequestName(request));
    if (d->node != Node::Spi)
        return refuse(ENOTTY, "ioctl", d->path, spiRequestName(request));
    return spiIoctl(*d, request, arg);
}

// Not asked by any benchmark: refused, so a benchmark that comes to need
// one is seen to.
int kernelPoll(struct pollfd*, nfds_t, int) { return refuse(ENOSYS, "poll", "(not in the sink)"); }
int kernelSystem(const char* command) { return refuse(ENOSYS, "system", command); }
int kernelStartThread(void* (*)(void*), void*)
{
    refuse(EAGAIN, "thread", "(not in the sink)");
    return EAGAIN;
}

int kernelClockMonotonic(struct timespec* ts)
{
    ts->tv_sec = 1;
    ts->tv_nsec = 0;
    return 0;
}

int kernelUsleep(unsigned int) { return 0; }
