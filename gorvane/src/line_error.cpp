// Why the last line operation failed: the file and the error number of its
// kernel call that failed, and that reason as one line's text.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "gorvane.h"
#include "gorvane_internal.h"

namespace gvn {

// Each thread's own, as errno: an edge callback may read lines on its
// watcher's thread.
__thread int iLineError = 0;
static thread_local char szLineErrorPath[kLineErrorPathSize];
static thread_local bool bLineErrorOpening = false;
static thread_local char szLineErrorText[192];

void noteLineError(const char* path, int error, bool opening)
{
    iLineError = error != 0 ? error : EIO;
    snprintf(szLineErrorPath, sizeof szLineErrorPath, "%s", path);
    bLineErrorOpening = opening;
}

KeptLineError::KeptLineError() : error_(iLineError), opening_(bLineErrorOpening)
{
    memcpy(path_, szLineErrorPath, sizeof path_);
}

KeptLineError::~KeptLineError()
{
    iLineError = error_;
    bLineErrorOpening = opening_;
    memcpy(szLineErrorPath, path_, sizeof path_);
}

// What a user refused a file does about it: the package's udev rules give
// the export files and the GPIO character devices to the group gpio, and a
// line's own files too, but only a moment after the export made them.
static const char* permissionAdvice()
{
    if (!bLineErrorOpening || (iLineError != EACCES && iLineError != EPERM))
        return "";
    static const char kLineFiles[] = "/sys/class/gpio/gpio";
    const char* number = szLineErrorPath + sizeof kLineFiles - 1;
    if (strncmp(szLineErrorPath, kLineFiles, sizeof kLineFiles - 1) == 0 && *number >= '0' && *number <= '9')
        return " (udev gives a line's files to the group gpio a moment after its export: try again)";
    return " (join the group gpio)";
}

}  // namespace gvn

using namespace gvn;

int GvnGetGPIOError(const char** path)
{
    if (path)
        *path = iLineError != 0 ? szLineErrorPath : "";
    return iLineError;
}

const char* GvnGetGPIOErrorText(void)
{
    if (iLineError == 0)
        return "";
    snprintf(szLineErrorText, sizeof szLineErrorText, "%s: %s%s", szLineErrorPath, strerror(iLineError),
             permissionAdvice());
    return szLineErrorText;
}
