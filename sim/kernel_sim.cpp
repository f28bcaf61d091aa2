// The kernel boundary bound to the installed virtual board. An installed
// fault plan (fault_plan.h) sees each call first and may fail it.
#include "kernel.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fault_plan.h"
#include "trace_format.h"
#include "virtual_board.h"

// Every entry point reaches the board through here; with no VirtualBoard installed it reports to
// standard error and aborts rather than returning, so no caller ever holds a null board.
static sim::VirtualBoard& board()
{
    sim::VirtualBoard* b = sim::VirtualBoard::current();
    if (b == nullptr) {
        fputs("virtual board: kernel call with no board installed\n", stderr);
        abort();
    }
    return *b;
}

// Marks the calling thread as inside the board for the length of one call.
static thread_local int callDepth = 0;

namespace {
// Built at the top of each entry point, it raises callDepth for the whole call, the fault check
// and the tracing included, and lowers it on every return path; copying is deleted so each guard
// stands for exactly one increment.
struct InsideBoard {
    InsideBoard() { callDepth++; }
    ~InsideBoard() { callDepth--; }
    InsideBoard(const InsideBoard&) = delete;
    InsideBoard& operator=(const InsideBoard&) = delete;
};
}  // namespace

// True while any entry point is running on this thread, nested calls included, since the depth
// counts guards rather than being a flag.
bool sim::inKernelCall() { return callDepth > 0; }

// Asks the installed fault plan how to treat a call of this kind; with no plan the result is a
// default-constructed Injection. Only open passes a path.
static sim::Injection planned(sim::Call kind, const char* path = nullptr)
{
    sim::FaultPlan* plan = sim::FaultPlan::current();
    return plan ? plan->decide(kind, path) : sim::Injection{};
}

static std::string fdName(int fd) { return board().descriptorName(fd); }

// The line the board traces for an ioctl, without its result.
static std::string ioctlLine(int fd, unsigned long request, unsigned long arg)
{
    // A single SPI transfer is described by the transfer itself, read through arg as the ioctl's
    // pointer; a length above kSpidevBufferSize is passed on as 0.
    if (request == SPI_IOC_MESSAGE(1)) {
        const spi_ioc_transfer* t = reinterpret_cast<const spi_ioc_transfer*>(arg);
        return sim::spiTransferLine(fdName(fd), *t, t->len <= sim::kSpidevBufferSize ? t->len : 0, nullptr);
    }
    return "ioctl " + fdName(fd) + " " + sim::ioctlRequestText(request, arg);
}

int kernelOpen(const char* path, int flags)
{
    InsideBoard in;
    // The plan is asked before the board, so a failed open never reaches board().open; its traced
    // line carries the path and the access mode's name.
    if (sim::Injection f = planned(sim::Call::Open, path); f.fail) {
        return board().injectFailure(std::string("open ") + path + " " + sim::accessModeName(flags), f.error);
    }
    return board().open(path, flags);
}

// A lookup, as the clock: neither counted by the fault plan nor traced.
ssize_t kernelListDirectory(const char* path, char* buffer, size_t size)
{
    // Like the clock, no fault plan is asked and no guard but the depth applies.
    InsideBoard in;
    return board().listDirectory(path, buffer, size);
}

int kernelClose(int fd)
{
    InsideBoard in;
    // Unlike the other failures, close hands the descriptor to injectFailure as well.
    if (sim::Injection f = planned(sim::Call::Close); f.fail)
        return board().injectFailure("close " + fdName(fd), f.error, fd);
    return board().close(fd);
}

ssize_t kernelRead(int fd, void* buf, size_t count)
{
    InsideBoard in;
    if (sim::Injection f = planned(sim::Call::Read); f.fail)
        return board().injectFailure("read " + fdName(fd) + " \"\"", f.error);
    return board().read(fd, buf, count);
}

ssize_t kernelWrite(int fd, const void* buf, size_t count)
{
    InsideBoard in;
    sim::Injection f = planned(sim::Call::Write);
    if (f.fail)
        return board().injectFailure("write " + fdName(fd) + " \"" + sim::escapeBytes(buf, count) + "\"",
                                     f.error);
    // A non-negative shortWrite below count cuts the write: count 10 with shortWrite 3 gives the
    // board 3 bytes, so the caller sees a partial write. A value at or above count, or a negative
    // one, leaves count as it was.
    if (f.shortWrite >= 0 && static_cast<size_t>(f.shortWrite) < count)
        count = static_cast<size_t>(f.shortWrite);
    return board().write(fd, buf, count);
}

off_t kernelLseek(int fd, off_t offset, int whence)
{
    InsideBoard in;
    if (sim::Injection f = planned(sim::Call::Lseek); f.fail)
        return board().injectFailure("lseek " + fdName(fd) + " " + std::to_string(offset), f.error);
    return board().lseek(fd, offset, whence);
}

int kernelIoctl(int fd, unsigned long request, unsigned long arg)
{
    InsideBoard in;
    if (sim::Injection f = planned(sim::Call::Ioctl); f.fail)
        return board().injectFailure(ioctlLine(fd, request, arg), f.error);
    return board().ioctl(fd, request, arg);
}

int kernelPoll(struct pollfd* fds, nfds_t nfds, int timeoutMs)
{
    InsideBoard in;
    if (sim::Injection f = planned(sim::Call::Poll); f.fail) {
        std::string names;
        // The descriptors' names are joined with commas, so two descriptors give "a,b".
        for (nfds_t i = 0; i < nfds; i++)
            names += (i ? "," : "") + fdName(fds[i].fd);
        return board().injectFailure("poll " + names + " " + std::to_string(timeoutMs), f.error);
    }
    return board().poll(fds, nfds, timeoutMs);
}

int kernelSystem(const char* command)
{
    InsideBoard in;
    if (sim::Injection f = planned(sim::Call::System); f.fail)
        return board().injectFailure("system \"" + sim::escapeBytes(command, strlen(command)) + "\"",
                                     f.error);
    return board().system(command);
}

int kernelClockMonotonic(struct timespec* ts)
{
    InsideBoard in;
    // The clock is never failed by the plan.
    return board().clockMonotonic(ts);
}

int kernelUsleep(unsigned int usec)
{
    InsideBoard in;
    if (sim::Injection f = planned(sim::Call::Usleep); f.fail)
        return board().injectFailure("usleep " + std::to_string(usec), f.error);
    return board().usleep(usec);
}

int kernelStartThread(void* (*body)(void*), void* arg)
{
    InsideBoard in;
    // pthread_create's way: the error number as the result.
    if (sim::Injection f = planned(sim::Call::StartThread); f.fail) {
        // The failure is still handed to the board, but its result is dropped: the caller gets the
        // error number itself.
        board().injectFailure("thread", f.error);
        return f.error;
    }
    return board().startThread(body, arg);
}
