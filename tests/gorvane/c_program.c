/* A C program on the board library: it compiles as C against the public
 * header and links the library's archive with a kernel binding alone. No
 * virtual board is installed, so it names a board whose identification
 * makes no kernel call (no button, no controllers to look up). */
#include <stdio.h>
#include <string.h>

#include "gorvane.h"

int main(void)
{
    if (GvnInitBoard("Le potato\n") != 1 || GvnPinCount() != 40 || GvnHasIR() != 1)
        return 1;
    if (strcmp(GvnGetBoardName(), "Le potato\n") != 0)
        return 1;
    /* Pin 1 has no GPIO: refused before any kernel call, with no reason. */
    const char* path = NULL;
    if (GvnAddGPIOOutput(1, 1) != 0 || GvnGetGPIOError(&path) != 0 || strcmp(path, "") != 0 ||
        strcmp(GvnGetGPIOErrorText(), "") != 0)
        return 1;
    printf("Le potato, %d pins, library %s (%d.%d.%d)\n", GvnPinCount(), GVN_VERSION,
           GVN_VERSION_MAJOR, GVN_VERSION_MINOR, GVN_VERSION_PATCH);
    return 0;
}
