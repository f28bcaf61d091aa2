/* A C program on the board library: it compiles as C against the public
 * header and links the library's archive with a kernel binding alone. */
#include <stdio.h>
#include <string.h>

#include "gorvane.h"

int main(void)
{
    if (GvnInitBoard("Raspberry Pi") != 1 || GvnPinCount() != 40 || GvnHasIR() != 0)
        return 1;
    if (strcmp(GvnGetBoardName(), "Raspberry Pi") != 0)
        return 1;
    printf("%s, %d pins, library %s (%d.%d.%d)\n", GvnGetBoardName(), GvnPinCount(), GVN_VERSION,
           GVN_VERSION_MAJOR, GVN_VERSION_MINOR, GVN_VERSION_PATCH);
    return 0;
}
