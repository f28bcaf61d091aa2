// Helpers every object of the library uses.
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>

#include "gorvane_internal.h"
#include "kernel.h"

namespace gvn {

// O_CLOEXEC: the shell the pull-up starts must not inherit the cached value
// files or an SPI or I2C descriptor.
int openFile(const char* path, int accessMode) { return kernelOpen(path, accessMode | O_CLOEXEC); }

// Every fixed line the library writes to standard error goes through here
// (lines carry their newline; unbuffered stderr writes each in one call).
void report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

}  // namespace gvn
