// The kernel boundary bound to the real system calls.
#include "kernel.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int kernelOpen(const char* path, int flags) { return open(path, flags); }
int kernelClose(int fd) { return close(fd); }
ssize_t kernelRead(int fd, void* buf, size_t count) { return read(fd, buf, count); }
ssize_t kernelWrite(int fd, const void* buf, size_t count) { return write(fd, buf, count); }
off_t kernelLseek(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }
int kernelIoctl(int fd, unsigned long request, unsigned long arg) { return ioctl(fd, request, arg); }
int kernelPoll(struct pollfd* fds, nfds_t nfds, int timeoutMs) { return poll(fds, nfds, timeoutMs); }
int kernelSystem(const char* command) { return system(command); }
int kernelClockMonotonic(struct timespec* ts) { return clock_gettime(CLOCK_MONOTONIC, ts); }
int kernelUsleep(unsigned int usec) { return usleep(usec); }

// Detaching right after a successful create means no caller has to join: the thread's resources
// are freed when body returns. On failure, pthread_create's error number is returned and no thread
// was started.
int kernelStartThread(void* (*body)(void*), void* arg)
{
    pthread_t thread;
    int err = pthread_create(&thread, nullptr, body, arg);
    if (err == 0)
        pthread_detach(thread);
    return err;
}

ssize_t kernelListDirectory(const char* path, char* buffer, size_t size)
{
    DIR* dir = opendir(path);
    if (dir == nullptr)
        return -1;
    size_t used = 0;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        const size_t length = strlen(name) + 1;
        // length counts the NUL. An entry that does not fit is skipped, but the loop goes on, so a
        // shorter later entry may still fit. With size 10 and "export" (7 bytes) stored,
        // "unexport" (9) is left out but "ab" (3) fits. used never exceeds size, so size - used
        // cannot wrap.
        if (length > size - used)
            continue;
        memcpy(buffer + used, name, length);
        used += length;
    }
    closedir(dir);
    return static_cast<ssize_t>(used);
}
