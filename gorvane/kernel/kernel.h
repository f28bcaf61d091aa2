// The library's one door to the kernel.
//
// Every system call the board library makes goes through these functions.
// The shipped program links kernel_linux.cpp, which forwards them to the real
// system calls; the tests and ledscroll-sim link the virtual board's binding
// (sim/kernel_sim.cpp) instead. Results and errno follow the system calls.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <time.h>

int kernelOpen(const char* path, int flags);
// Lists a directory: the names of its entries but "." and "..", each ended
// by a NUL, into buffer; entries that do not fit are left out. Returns the
// bytes used, or -1 with errno. A lookup that changes no device, so the
// virtual board, as for the clock, neither traces nor counts it.
ssize_t kernelListDirectory(const char* path, char* buffer, size_t size);
int kernelClose(int fd);
ssize_t kernelRead(int fd, void* buf, size_t count);
ssize_t kernelWrite(int fd, const void* buf, size_t count);
off_t kernelLseek(int fd, off_t offset, int whence);
// arg is the request's argument: a pointer for the SPI and GPIO
// character-device requests, a plain number for I2C_SLAVE.
int kernelIoctl(int fd, unsigned long request, unsigned long arg);
int kernelPoll(struct pollfd* fds, nfds_t nfds, int timeoutMs);
// Runs a shell command and returns its wait status, as system(3).
int kernelSystem(const char* command);
int kernelClockMonotonic(struct timespec* ts);
int kernelUsleep(unsigned int usec);
// Starts a detached thread running body(arg). Returns 0, or an error number
// as pthread_create does.
int kernelStartThread(void* (*body)(void*), void* arg);
