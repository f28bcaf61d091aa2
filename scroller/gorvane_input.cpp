// Input lines, the on-board button, edge selection and board queries.
#include "gorvane.h"
#include "gorvane_internal.h"
#include "kernel.h"

#include <fcntl.h>
#include <stdio.h>

// Edge names as sysfs takes them, indexed by edge code.
static const char* const szEdgeNames[4] = {"falling\n", "rising\n", "both\n", "none\n"};

// The GPIO behind a pin for reads and edges: the IR GPIO for pin 50 (0 when
// the board has none), else the pin map entry for pins up to the pin count
// (-1 for pins without a GPIO). Returns false when the pin is refused.
static bool inputGPIO(int board, int pin, int* gpio)
{
    if (pin < 0 || board < 0)
        return false;
    if (pin != kIrPin && pin > iPinCount[board])
        return false;
    *gpio = pinToGPIO(board, pin);
    return pin != kIrPin || *gpio != -1;
}

int GvnReadGPIO(int pin)
{
    int gpio;
    if (!inputGPIO(iBoardType.load(), pin, &gpio))
        return -1;

    if (iPinHandles[pin] == -1) {
        char path[kGpioPathSize];
        gpioPath(path, gpio, "value");
        iPinHandles[pin] = kernelOpen(path, O_RDONLY);
    }
    char c;
    kernelLseek(iPinHandles[pin], 0, SEEK_SET);
    if (kernelRead(iPinHandles[pin], &c, 1) >= 1)
        return c == '1' ? 1 : 0;
    fprintf(stderr, "Error reading from GPIO %d\n", gpio);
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
    int gpio;
    if (static_cast<unsigned>(edge) > 3 || !inputGPIO(iBoardType.load(), pin, &gpio))
        return 0;
    char path[kGpioPathSize];
    gpioPath(path, gpio, "edge");
    writeSysfs(path, szEdgeNames[edge]);
    return 1;
}

const char* GvnGetBoardName(void)
{
    int board = iBoardType.load();
    return board < 0 ? "Unknown" : szBoardNames[board];
}

int GvnPinCount(void)
{
    int board = iBoardType.load();
    return board < 0 ? 0 : iPinCount[board];
}

int GvnHasIR(void)
{
    int board = iBoardType.load();
    return board >= 0 && iIR_GPIO[board] != 0 ? 1 : 0;
}

int GvnHasButton(void)
{
    int board = iBoardType.load();
    return board >= 0 && iPinLists[board][0] != -1 ? 1 : 0;
}
