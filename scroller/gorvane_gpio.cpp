// Board identification, line export and release, and output lines.
#include "gorvane.h"
#include "gorvane_internal.h"
#include "kernel.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>

std::atomic<int> iBoardType{-1};

#define HANDLES_10 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1
int iPinHandles[kMaxPin + 1] = {HANDLES_10, HANDLES_10, HANDLES_10, HANDLES_10, HANDLES_10, -1};
#undef HANDLES_10

static const char kMachineIdPath[] = "/run/machine.id";

void gpioPath(char (&path)[kGpioPathSize], int gpio, const char* attribute)
{
    snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/%s", gpio, attribute);
}

void writeSysfs(const char* path, const char* text)
{
    int fd = kernelOpen(path, O_WRONLY);
    if (fd < 0)
        return;
    kernelWrite(fd, text, strlen(text));
    kernelClose(fd);
}

// Closes a cached value file and unexports its line.
static void releaseLine(int board, int pin)
{
    if (iPinHandles[pin] == -1)
        return;
    kernelClose(iPinHandles[pin]);
    char number[16];
    snprintf(number, sizeof number, "%d", pinToGPIO(board, pin));
    writeSysfs("/sys/class/gpio/unexport", number);
    iPinHandles[pin] = -1;
}

int GvnInitBoard(const char* name)
{
    char buffer[256] = {0};

    if (name) {
        // Only the first 255 bytes count; a longer name matches no board.
        strncpy(buffer, name, sizeof buffer - 1);
    } else {
        int fd = kernelOpen(kMachineIdPath, O_RDONLY);
        if (fd >= 0) {
            ssize_t got = kernelRead(fd, buffer, sizeof buffer - 1);
            buffer[got > 0 ? got : 0] = '\0';
            kernelClose(fd);
        }
    }

    // Lines cached under an earlier identification would otherwise stay
    // open and exported for good.
    int previous = iBoardType.load();
    if (previous >= 0) {
        for (int pin = 0; pin <= kMaxPin; pin++)
            releaseLine(previous, pin);
    }

    iBoardType = -1;
    for (int board = 0; szBoardNames[board] != nullptr; board++) {
        if (strcmp(buffer, szBoardNames[board]) == 0) {
            iBoardType = board;
            for (int& handle : iPinHandles)
                handle = -1;
            GvnAddGPIO(0, 1);  // the button, on boards that have one
            return 1;
        }
    }
    fputs("Unrecognized board type, aborting...\n", stderr);
    return 0;
}

int GvnInit(void)
{
    return GvnInitBoard(nullptr);
}

int GvnAddGPIO(int pin, int direction)
{
    int board = iBoardType.load();
    if (board < 0)
        return 0;
    int gpio = pinToGPIO(board, pin);
    if (gpio == -1)
        return 0;

    char text[64];
    snprintf(text, sizeof text, "%d", gpio);
    writeSysfs("/sys/class/gpio/export", text);

    char path[kGpioPathSize];
    gpioPath(path, gpio, "direction");
    writeSysfs(path, direction == 0 ? "out\n" : "in\n");

    if (direction == 2) {
        // The gpio utility numbers pins its own way; pins past its table
        // have no number there.
        int wiringPi = pin <= 40 ? iWiringPiPins[pin] : -1;
        snprintf(text, sizeof text, "gpio mode %d up", wiringPi);
        kernelSystem(text);
    }
    return 1;
}

// Opens and caches a line's value file. Kept out of GvnWriteGPIO so that
// the write on a cached line, once per chip-select edge, needs no path
// buffer on the stack.
[[gnu::noinline]] static int openValueFile(int board, int pin)
{
    char path[kGpioPathSize];
    gpioPath(path, pinToGPIO(board, pin), "value");
    iPinHandles[pin] = kernelOpen(path, O_WRONLY);
    return iPinHandles[pin];
}

int GvnWriteGPIO(int pin, int value)
{
    int board = iBoardType.load();
    if (pin <= 0 || board < 0 || pin > iPinCount[board])
        return 0;

    int fd = iPinHandles[pin];
    if (fd == -1)
        fd = openValueFile(board, pin);
    kernelWrite(fd, value != 0 ? "1" : "0", 1);
    return 1;
}

void GvnRemoveGPIO(int pin)
{
    int board = iBoardType.load();
    if (board < 0 || pin < 1 || pin > kMaxPin)
        return;
    releaseLine(board, pin);
}

void GvnShutdown(void)
{
    for (int pin = 1; pin <= kMaxPin; pin++)
        GvnRemoveGPIO(pin);
}
