// The kernel boundary bound to the installed virtual board.
#include "kernel.h"

#include <stdio.h>
#include <stdlib.h>

#include "virtual_board.h"

static sim::VirtualBoard& board()
{
    sim::VirtualBoard* b = sim::VirtualBoard::current();
    if (b == nullptr) {
        fputs("virtual board: kernel call with no board installed\n", stderr);
        abort();
    }
    return *b;
}

int kernelOpen(const char* path, int flags) { return board().open(path, flags); }
int kernelClose(int fd) { return board().close(fd); }
ssize_t kernelRead(int fd, void* buf, size_t count) { return board().read(fd, buf, count); }
ssize_t kernelWrite(int fd, const void* buf, size_t count) { return board().write(fd, buf, count); }
off_t kernelLseek(int fd, off_t offset, int whence) { return board().lseek(fd, offset, whence); }
int kernelIoctl(int fd, unsigned long request, unsigned long arg) { return board().ioctl(fd, request, arg); }
int kernelPoll(struct pollfd* fds, nfds_t nfds, int timeoutMs) { return board().poll(fds, nfds, timeoutMs); }
int kernelSystem(const char* command) { return board().system(command); }
int kernelClockMonotonic(struct timespec* ts) { return board().clockMonotonic(ts); }
int kernelUsleep(unsigned int usec) { return board().usleep(usec); }
int kernelStartThread(void* (*body)(void*), void* arg) { return board().startThread(body, arg); }
