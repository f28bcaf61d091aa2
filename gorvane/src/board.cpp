// Board identification and the board queries.
#include <fcntl.h>
#include <string.h>

#include "gorvane.h"
#include "gorvane_internal.h"
#include "kernel.h"

namespace gvn {

std::atomic<int> iBoardType{-1};

static const char kMachineIdPath[] = "/run/machine.id";

}  // namespace gvn

using namespace gvn;

int GvnInitBoard(const char* name)
{
    char buffer[256] = {0};

    if (name) {
        // Only the first 255 bytes count; a longer name matches no board.
        strncpy(buffer, name, sizeof buffer - 1);
    } else {
        int fd = openFile(kMachineIdPath, O_RDONLY);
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
    int board = boardIndex(buffer);
    if (board < 0) {
        report("Unrecognized board type, aborting...\n");
        return 0;
    }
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
