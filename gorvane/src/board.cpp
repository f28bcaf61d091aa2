// Board identification and the board queries.
#include <fcntl.h>
#include <string.h>

#include "gorvane.h"
#include "gorvane_internal.h"
#include "kernel.h"

namespace gvn {

std::atomic<int> iBoardType{-1};
std::atomic<int> iGpioAsked{GVN_GPIO_AUTO};
std::atomic<int> iGpioWay{GVN_GPIO_AUTO};

static const char kMachineIdPath[] = "/run/machine.id";
static const char kDeviceTreeModelPath[] = "/proc/device-tree/model";

// Reads up to 255 bytes of a file into buffer, NUL-terminated; an empty
// buffer when it cannot be read.
static void readName(const char* path, char (&buffer)[256])
{
    buffer[0] = '\0';
    int fd = openFile(path, O_RDONLY);
    if (fd < 0)
        return;
    ssize_t got = kernelRead(fd, buffer, sizeof buffer - 1);
    buffer[got > 0 ? got : 0] = '\0';
    kernelClose(fd);
}

// The board of this system: its /run/machine.id (a table name, else a name
// systems give a table board today), else its device-tree model.
static int systemBoard()
{
    char buffer[256];
    readName(kMachineIdPath, buffer);
    int board = machineIdBoard(buffer);
    if (board < 0) {
        readName(kDeviceTreeModelPath, buffer);
        board = deviceTreeBoard(buffer);
    }
    return board;
}

// Where the kernel has the legacy sysfs interface: its export file listed
// in /sys/class/gpio (a listing, so no call of today's runs changes).
static bool hasSysfsExport()
{
    char names[4096];
    const ssize_t used = kernelListDirectory("/sys/class/gpio", names, sizeof names);
    for (ssize_t at = 0; at < used; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
        if (strcmp(names + at, "export") == 0)
            return true;
    }
    return false;
}

// Settled at first use, so an identification makes no call it did not
// make before.
int gpioWay()
{
    int way = iGpioWay.load();
    if (way == GVN_GPIO_AUTO) {
        way = iGpioAsked.load();
        if (way == GVN_GPIO_AUTO)
            way = hasSysfsExport() ? GVN_GPIO_SYSFS : GVN_GPIO_CDEV;
        iGpioWay = way;
    }
    return way;
}

}  // namespace gvn

using namespace gvn;

int GvnSetGPIOInterface(int way)
{
    if (way != GVN_GPIO_AUTO && way != GVN_GPIO_SYSFS && way != GVN_GPIO_CDEV)
        return 0;
    iGpioAsked = way;
    return 1;
}

int GvnGetGPIOInterface(void) { return iBoardType.load() < 0 ? 0 : gpioWay(); }

int GvnInitBoard(const char* name)
{
    int board;
    if (name) {
        // Only the first 255 bytes count; a longer name matches no board.
        char buffer[256] = {0};
        strncpy(buffer, name, sizeof buffer - 1);
        board = boardIndex(buffer);
    } else {
        board = systemBoard();
    }

    // Lines cached under an earlier identification would otherwise stay
    // open and exported for good.
    if (iBoardType.load() >= 0) {
        for (int pin = 0; pin <= kMaxPin; pin++)
            releaseLine(pin);
    }

    iBoardType = -1;
    if (board < 0) {
        report("Unrecognized board type, aborting...\n");
        return 0;
    }
    resolveNumbering(board);
    iGpioWay = GVN_GPIO_AUTO;
    forgetChips();
    iBoardType = board;
    for (int& handle : iPinHandles)
        handle = -1;
    GvnAddGPIO(0, 1);  // the button, on boards that have one
    return 1;
}

int GvnInit(void) { return GvnInitBoard(nullptr); }

const char* GvnGetBoardName(void)
{
    int board = iBoardType.load();
    return board < 0 ? "Unknown" : boardName(board);
}

int GvnPinCount(void)
{
    int board = iBoardType.load();
    return board < 0 ? 0 : pinCount(board);
}

int GvnHasIR(void)
{
    int board = iBoardType.load();
    return board >= 0 && hasIR(board) ? 1 : 0;
}

int GvnHasButton(void)
{
    int board = iBoardType.load();
    return board >= 0 && hasButton(board) ? 1 : 0;
}
