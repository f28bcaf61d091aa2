// Edge watchers and IR pulse capture: one detached thread per watcher,
// sleeping in poll on its own descriptor of the line's value file, or, on
// the character device, on the line's request, whose events it reads (IR
// intervals from their kernel timestamps, so a late wake-up times nothing
// wrong).
#include <fcntl.h>
#include <linux/gpio.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "gorvane.h"
#include "gorvane_internal.h"
#include "kernel.h"

namespace gvn {

// Callback slot per pin, empty (null) when the pin is not watched. Written
// by the caller's thread, read by the watchers before every call.
static std::atomic<GvnGPIOCallback> cbList[kMaxPin + 1];
static std::atomic<GvnIRCallback> cbIRList[kMaxPin + 1];

static const int kIdleTimeoutMs = 3000;
static const int kCodeQuietMs = 3;
static const int kIntervals = 51;             // entries 0–50
static const int64_t kWindow = 10 * 1000000;  // the time base wraps here

// now - last within the 10-second window, so a pulse spanning the wrap is
// measured right; longer intervals lose whole windows.
static int interval(int64_t now, int64_t last) { return static_cast<int>((now - last + kWindow) % kWindow); }

// A pin a watcher may be added to or removed from: within the slot tables
// and with a GPIO on the identified board (the IR line for pin 50).
static bool watchable(int pin)
{
    int board = iBoardType.load();
    return board >= 0 && pin >= 0 && pin <= kMaxPin && lineGPIO(pin) != -1;
}

// A watcher's argument: its pin, and on the character device the line
// request it reads (taken when it is added: the handle slots are the
// caller's thread's).
static void* pinArgument(int pin, int request)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(pin) | static_cast<intptr_t>(request + 2) << 8);
}

static int pinOf(void* argument) { return static_cast<int>(reinterpret_cast<intptr_t>(argument) & 0xff); }
static int requestOf(void* argument)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(argument) >> 8) - 2;
}

// A line request's events, up to 16 a read.
struct Events {
    gpio_v2_line_event list[16];
    int count;
};

// Waits for events on a request, or the timeout. Returns 1 with events
// read, 0 without any, -1 on a poll or read error or a request gone.
static int waitEvents(int fd, int timeoutMs, Events* events)
{
    events->count = 0;
    struct pollfd p = {fd, POLLIN, 0};
    if (kernelPoll(&p, 1, timeoutMs) < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
        return -1;
    if (!(p.revents & POLLIN))
        return 0;
    const ssize_t got = kernelRead(fd, events->list, sizeof events->list);
    if (got < static_cast<ssize_t>(sizeof events->list[0]))
        return -1;
    events->count = static_cast<int>(got / static_cast<ssize_t>(sizeof events->list[0]));
    return 1;
}

// An event's time on getTimeInMicroseconds's base (CLOCK_MONOTONIC).
static int64_t eventTime(const gpio_v2_line_event& event)
{
    return static_cast<int64_t>(event.timestamp_ns / 1000 % kWindow);
}

static void* eventThread(int pin, int fd)
{
    Events events;
    while (fd >= 0 && cbList[pin].load() != nullptr) {
        const int got = waitEvents(fd, kIdleTimeoutMs, &events);
        if (got < 0)
            break;
        for (int i = 0; i < events.count; i++) {
            GvnGPIOCallback callback = cbList[pin].load();
            if (callback)
                callback(pin);
        }
    }
    return nullptr;
}

// Opens the pin's value file with a descriptor of the watcher's own and
// acknowledges what is pending on it. Returns the descriptor, or -1 when it
// cannot be opened or read: an edge left pending would be reported as one
// that never came.
static int openValue(int pin)
{
    char path[kGpioPathSize];
    gpioPath(path, lineGPIO(pin), "value");
    int fd = openFile(path, O_RDONLY);
    if (fd >= 0) {
        char buffer[64];
        kernelLseek(fd, 0, SEEK_SET);  // a new descriptor reads from 0 anyway
        if (kernelRead(fd, buffer, sizeof buffer) < 0) {
            kernelClose(fd);
            return -1;
        }
    }
    return fd;
}

// Waits for the next edge or the timeout and acknowledges the edge.
// Returns 1 on an edge, 0 without one, -1 on a poll error or when the value
// file can no longer be read from its start: a line released under the
// watcher reports an edge on every poll, and an edge not acknowledged would
// be reported again, so going on would call back for edges that never came.
static int waitEdge(int fd, int timeoutMs)
{
    struct pollfd p = {fd, POLLPRI, 0};
    if (kernelPoll(&p, 1, timeoutMs) < 0)
        return -1;
    char buffer[64];
    if (kernelLseek(fd, 0, SEEK_SET) < 0 || kernelRead(fd, buffer, sizeof buffer) < 0)
        return -1;
    return (p.revents & POLLPRI) ? 1 : 0;
}

static void* GPIOThread(void* argument)
{
    const int pin = pinOf(argument);
    if (requestOf(argument) != -2)
        return eventThread(pin, requestOf(argument));
    int fd = openValue(pin);
    if (fd < 0)
        return nullptr;
    while (cbList[pin].load() != nullptr) {
        int edge = waitEdge(fd, kIdleTimeoutMs);
        if (edge < 0)
            break;
        GvnGPIOCallback callback = cbList[pin].load();
        if (edge && callback)
            callback(pin);
    }
    kernelClose(fd);
    return nullptr;
}

// Hands a code to the slot's callback, if any, and clears the array.
// Returns false when the slot is empty afterwards.
static bool deliver(int pin, int* intervals)
{
    GvnIRCallback callback = cbIRList[pin].load();
    if (callback)
        callback(intervals);
    memset(intervals, 0, kIntervals * sizeof *intervals);
    return cbIRList[pin].load() != nullptr;
}

// IR capture on events: a code ends where the kernel saw 3 ms without an
// edge, however late the thread reads the events.
static void* eventIRThread(int pin, int fd, int64_t last)
{
    int intervals[kIntervals] = {0};
    int count = 0;
    int timeoutMs = kIdleTimeoutMs;
    bool watching = fd >= 0 && cbIRList[pin].load() != nullptr;
    Events events;
    while (watching) {
        const int got = waitEvents(fd, timeoutMs, &events);
        if (got < 0)
            break;
        for (int i = 0; i < events.count && watching; i++) {
            const int64_t now = eventTime(events.list[i]);
            const int gap = interval(now, last);
            if (count > 0 && gap > kCodeQuietMs * 1000) {
                watching = deliver(pin, intervals);
                count = 0;
            }
            intervals[count++] = gap;
            last = now;
            if (count == kIntervals) {
                watching = watching && deliver(pin, intervals);
                count = 0;
            }
        }
        if (!watching)
            break;
        if (got > 0) {
            timeoutMs = kCodeQuietMs;
            watching = cbIRList[pin].load() != nullptr;
        } else if (timeoutMs == kCodeQuietMs) {
            watching = deliver(pin, intervals);
            count = 0;
            timeoutMs = kIdleTimeoutMs;
        } else {
            puts("Code timeout");
            fflush(stdout);
            watching = cbIRList[pin].load() != nullptr;
        }
    }
    return nullptr;
}

static void* GPIOIRThread(void* argument)
{
    const int pin = pinOf(argument);
    int64_t last = getTimeInMicroseconds();
    if (requestOf(argument) != -2)
        return eventIRThread(pin, requestOf(argument), last);
    int fd = openValue(pin);
    if (fd < 0)
        return nullptr;

    int intervals[kIntervals] = {0};
    int count = 0;
    int timeoutMs = kIdleTimeoutMs;
    bool watching = cbIRList[pin].load() != nullptr;
    while (watching) {
        int edge = waitEdge(fd, timeoutMs);
        if (edge < 0)
            break;
        if (edge) {
            int64_t now = getTimeInMicroseconds();
            timeoutMs = kCodeQuietMs;
            intervals[count++] = interval(now, last);
            last = now;
            if (count == kIntervals) {
                // Full: deliver now and go on receiving.
                watching = deliver(pin, intervals);
                count = 0;
            } else {
                watching = cbIRList[pin].load() != nullptr;
            }
        } else if (timeoutMs == kCodeQuietMs) {
            // Quiet for 3 ms: the code has ended.
            watching = deliver(pin, intervals);
            count = 0;
            timeoutMs = kIdleTimeoutMs;
        } else {
            puts("Code timeout");
            fflush(stdout);
            watching = cbIRList[pin].load() != nullptr;
        }
    }
    kernelClose(fd);
    return nullptr;
}

// Sets a slot and starts its watcher; on a failed start the slot gets back
// what it held.
template <typename Callback>
static int addWatcher(std::atomic<Callback>* slots, int pin, Callback callback, void* (*body)(void*))
{
    if (!watchable(pin))
        return 0;
    // -2: the sysfs way, with a value file of the watcher's own.
    const int request = onCdev() ? iPinHandles[pin] : -2;
    Callback previous = slots[pin].exchange(callback);
    if (kernelStartThread(body, pinArgument(pin, request)) != 0) {
        slots[pin].store(previous);
        return 0;
    }
    return 1;
}

// Any slot can be cleared while a board is identified, so a watcher added
// under an earlier identification can still be stopped where the board now
// identified has no GPIO for its pin.
template <typename Callback>
static int removeWatcher(std::atomic<Callback>* slots, int pin)
{
    if (iBoardType.load() < 0 || pin < 0 || pin > kMaxPin)
        return 0;
    return slots[pin].exchange(nullptr) != nullptr ? 1 : 0;
}

}  // namespace gvn

using namespace gvn;

int64_t getTimeInMicroseconds(void)
{
    struct timespec ts;
    kernelClockMonotonic(&ts);
    return static_cast<int64_t>(ts.tv_sec % 10) * 1000000 + ts.tv_nsec / 1000;
}

int GvnAddGPIOCallback(int pin, GvnGPIOCallback callback)
{
    return addWatcher(cbList, pin, callback, GPIOThread);
}

int GvnRemoveGPIOCallback(int pin) { return removeWatcher(cbList, pin); }

int GvnAddGPIOIRCallback(int pin, GvnIRCallback callback)
{
    return addWatcher(cbIRList, pin, callback, GPIOIRThread);
}

int GvnRemoveGPIOIRCallback(int pin) { return removeWatcher(cbIRList, pin); }
