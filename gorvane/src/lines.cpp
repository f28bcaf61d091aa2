// GPIO lines through sysfs: export, direction and pull-up, the cached value
// files, writes, reads, edges and release; on the character device each
// function hands over to cdev.cpp.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "gorvane.h"
#include "gorvane_internal.h"
#include "kernel.h"

namespace gvn {

#define HANDLES_10 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1
int iPinHandles[kMaxPin + 1] = {HANDLES_10, HANDLES_10, HANDLES_10, HANDLES_10, HANDLES_10, -1};
#undef HANDLES_10

// The wiringPi `gpio` utility's own numbering of header pins 0–40.
// clang-format off
static const int iWiringPiPins[41] = {
      -1,   -1,   -1,    8,   -1,    9,   -1,    7,   15,   -1,
      16,    0,    1,    2,   -1,    3,    4,   -1,    5,   12,
      -1,   13,    6,   14,   10,   -1,   11,   30,   31,   21,
      -1,   22,   26,   23,   -1,   24,   27,   25,   28,   -1,
      29,
};
// clang-format on

// Edge names as sysfs takes them, indexed by edge code.
static const char* const szEdgeNames[4] = {"falling\n", "rising\n", "both\n", "none\n"};

void gpioPath(char (&path)[kGpioPathSize], int gpio, const char* attribute)
{
    snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/%s", gpio, attribute);
}

static const char kExport[] = "/sys/class/gpio/export";
static const char kUnexport[] = "/sys/class/gpio/unexport";

void writeSysfs(const char* path, const char* text) { (void)writeSysfsChecked(path, text); }

int writeSysfsChecked(const char* path, const char* text, bool* failedOpen)
{
    int fd = openFile(path, O_WRONLY);
    if (failedOpen)
        *failedOpen = fd < 0;
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    int error = 0;
    if (kernelWrite(fd, text, strlen(text)) < 0)
        error = errno != 0 ? errno : EIO;
    kernelClose(fd);
    return error;
}

void releaseLine(int pin)
{
    if (iPinHandles[pin] == -1)
        return;
    kernelClose(iPinHandles[pin]);
    if (onCdev()) {
        iPinHandles[pin] = -1;  // the kernel frees a request's line as it closes
        return;
    }
    char number[16];
    snprintf(number, sizeof number, "%d", lineGPIO(pin));
    writeSysfs(kUnexport, number);
    iPinHandles[pin] = -1;
}

// Opens and caches a line's value file. Kept out of GvnWriteGPIO so that
// the write on a cached line, once per chip-select edge, needs no path
// buffer on the stack.
[[gnu::noinline]] static int openValueFile(int gpio, int pin, int accessMode)
{
    char path[kGpioPathSize];
    gpioPath(path, gpio, "value");
    iPinHandles[pin] = openFile(path, accessMode);
    if (iPinHandles[pin] < 0)
        noteLineError(path, errno, true);
    return iPinHandles[pin];
}

// Notes a failed read or write of a line's cached value file.
[[gnu::noinline]] [[gnu::cold]] static void noteValueError(int gpio, int error)
{
    char path[kGpioPathSize];
    gpioPath(path, gpio, "value");
    noteLineError(path, error, false);
}

// The GPIO behind a pin for reads and edges: the IR GPIO for pin 50 (0 when
// the board has none), else the pin map entry for pins up to the pin count
// (-1 for pins without a GPIO). Returns false when the pin is refused.
static bool inputGPIO(int board, int pin, int* gpio)
{
    if (pin < 0 || board < 0)
        return false;
    if (pin != kIrPin && pin > pinCount(board))
        return false;
    *gpio = lineGPIO(pin);
    return pin != kIrPin || *gpio != -1;
}

// Exports a line: false, with the reason noted, when the kernel refuses
// it. EBUSY is a line exported already (by us before, or by someone else),
// which the direction file then proves: *before says so.
static bool exportLine(const char* number, bool* before)
{
    bool failedOpen;
    const int error = writeSysfsChecked(kExport, number, &failedOpen);
    *before = error == EBUSY;
    if (error != 0 && error != EBUSY) {
        noteLineError(kExport, error, failedOpen);
        return false;
    }
    return true;
}

// Writes the direction word of a line exportLine gave: false, with the
// reason noted, when refused; a line this call exported is then given back.
static bool writeDirection(int gpio, const char* number, bool before, const char* word)
{
    char path[kGpioPathSize];
    gpioPath(path, gpio, "direction");
    bool failedOpen;
    const int error = writeSysfsChecked(path, word, &failedOpen);
    if (error == 0)
        return true;
    // Busy, but no directory came of it: a driver or a line request holds
    // the line, which is the export's refusal.
    if (before && failedOpen && error == ENOENT)
        noteLineError(kExport, EBUSY, false);
    else
        noteLineError(path, error, failedOpen);
    if (!before)
        writeSysfs(kUnexport, number);
    return false;
}

// Whether a line exported before reads inverted: another program may have
// set its active_low, which direction's "high" and "low" do not follow.
static bool readsInverted(int gpio)
{
    char path[kGpioPathSize];
    gpioPath(path, gpio, "active_low");
    const int fd = openFile(path, O_RDONLY);
    if (fd < 0)
        return false;
    char c = '0';
    const bool inverted = kernelRead(fd, &c, 1) == 1 && c == '1';
    kernelClose(fd);
    return inverted;
}

}  // namespace gvn

using namespace gvn;

int GvnAddGPIO(int pin, int direction)
{
    forgetLineError();
    int board = iBoardType.load();
    if (board < 0)
        return 0;
    int gpio = lineGPIO(pin);
    if (gpio == -1)
        return 0;
    if (onCdev())
        return cdevAddLine(board, pin, direction, -1);

    char text[64];
    snprintf(text, sizeof text, "%d", gpio);
    bool before;
    if (!exportLine(text, &before) || !writeDirection(gpio, text, before, direction == 0 ? "out\n" : "in\n"))
        return 0;

    if (direction == 2) {
        // The gpio utility numbers pins its own way; pins past its table
        // have no number there.
        int wiringPi = pin <= 40 ? iWiringPiPins[pin] : -1;
        snprintf(text, sizeof text, "gpio mode %d up", wiringPi);
        kernelSystem(text);
    }
    return 1;
}

int GvnAddGPIOOutput(int pin, int value)
{
    forgetLineError();
    int board = iBoardType.load();
    if (board < 0)
        return 0;
    int gpio = lineGPIO(pin);
    if (gpio == -1)
        return 0;
    const int level = value != 0 ? 1 : 0;
    if (onCdev())
        return cdevAddLine(board, pin, 0, level);

    char number[16];
    snprintf(number, sizeof number, "%d", gpio);
    bool before;
    if (!exportLine(number, &before))
        return 0;
    // A line this call exported has active_low 0: the kernel clears it as
    // a line is freed.
    const bool high = before && readsInverted(gpio) ? level == 0 : level == 1;
    return writeDirection(gpio, number, before, high ? "high\n" : "low\n") ? 1 : 0;
}

int GvnWriteGPIO(int pin, int value)
{
    forgetLineError();
    int board = iBoardType.load();
    if (pin <= 0 || board < 0 || pin > pinCount(board))
        return 0;

    int fd = iPinHandles[pin];
    if (onCdev()) {
        // Nothing to drive without a request.
        if (fd != -1)
            cdevWrite(pin, value);
        return 1;
    }
    if (fd == -1)
        fd = openValueFile(lineGPIO(pin), pin, O_WRONLY);
    // A failed open is the reason already.
    if (kernelWrite(fd, value != 0 ? "1" : "0", 1) < 0 && fd >= 0)
        noteValueError(lineGPIO(pin), errno);
    return 1;
}

int GvnReadGPIO(int pin)
{
    forgetLineError();
    int gpio;
    if (!inputGPIO(iBoardType.load(), pin, &gpio))
        return -1;

    if (onCdev()) {
        const int value = iPinHandles[pin] != -1 ? cdevRead(pin) : -1;
        if (value < 0)
            report("Error reading from GPIO %d\n", gpio);
        return value;
    }
    if (iPinHandles[pin] == -1)
        openValueFile(gpio, pin, O_RDONLY);
    const int fd = iPinHandles[pin];
    char c;
    kernelLseek(fd, 0, SEEK_SET);
    const ssize_t got = kernelRead(fd, &c, 1);
    if (got >= 1)
        return c == '1' ? 1 : 0;
    if (fd >= 0)
        noteValueError(gpio, got < 0 ? errno : EIO);
    report("Error reading from GPIO %d\n", gpio);
    return -1;
}

int GvnReadButton(void)
{
    if (iBoardType.load() < 0)
        return 0;
    return GvnReadGPIO(0);
}

int GvnWriteGPIOEdge(int pin, int edge)
{
    forgetLineError();
    int gpio;
    if (static_cast<unsigned>(edge) > 3 || !inputGPIO(iBoardType.load(), pin, &gpio))
        return 0;
    if (onCdev()) {
        cdevSetEdge(pin, edge);
        return 1;
    }
    char path[kGpioPathSize];
    gpioPath(path, gpio, "edge");
    bool failedOpen;
    if (const int error = writeSysfsChecked(path, szEdgeNames[edge], &failedOpen))
        noteLineError(path, error, failedOpen);
    return 1;
}

void GvnRemoveGPIO(int pin)
{
    int board = iBoardType.load();
    if (board < 0 || pin < 1 || pin > kMaxPin)
        return;
    releaseLine(pin);
}

void GvnShutdown(void)
{
    for (int pin = 1; pin <= kMaxPin; pin++)
        GvnRemoveGPIO(pin);
}

int GvnGetGPIONumber(int pin) { return iBoardType.load() < 0 ? -1 : lineGPIO(pin); }

int GvnGetGPIOState(int pin, int* direction, int* value)
{
    int gpio = GvnGetGPIONumber(pin);
    if (gpio == -1)
        return 0;
    if (onCdev())
        return cdevLineState(iBoardType.load(), pin, direction, value);
    // An unexported line has no direction file.
    char path[kGpioPathSize];
    char text[8] = {0};
    gpioPath(path, gpio, "direction");
    int fd = openFile(path, O_RDONLY);
    if (fd < 0)
        return 0;
    ssize_t got = kernelRead(fd, text, sizeof text - 1);
    kernelClose(fd);
    if (got < 2)
        return 0;
    *direction = text[0] == 'o' ? 0 : 1;

    *value = -1;
    gpioPath(path, gpio, "value");
    fd = openFile(path, O_RDONLY);
    if (fd >= 0) {
        char c;
        if (kernelRead(fd, &c, 1) == 1)
            *value = c == '1' ? 1 : 0;
        kernelClose(fd);
    }
    return 1;
}
