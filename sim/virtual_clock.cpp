#include "virtual_clock.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace sim {

// The clock whose board started the calling thread; null on the test's
// threads.
static thread_local const VirtualClock* clockOfThread = nullptr;

VirtualClock::VirtualClock(bool virtualTime, int64_t start, Board board)
    : virtual_(virtualTime), board_(std::move(board)), now_(start)
{
}

bool VirtualClock::onBoardThread() const { return clockOfThread == this; }

// Blocks the calling board thread until the clock's advancer wakes it.
void VirtualClock::block(Lock& lock, Waiter& w)
{
    waiters_.push_back(&w);
    if (w.board)
        blockedThreads_++;
    quiet_.notify_all();
    w.cv.wait(lock, [&] { return w.woken; });
}

auto VirtualClock::wake(std::vector<Waiter*>::iterator it) -> std::vector<Waiter*>::iterator
{
    Waiter* w = *it;
    it = waiters_.erase(it);
    if (w->board)
        blockedThreads_--;
    w->woken = true;
    w->cv.notify_one();
    return it;
}

void VirtualClock::pollChanged()
{
    if (virtual_)
        return;  // the advancer looks at every waiter on its next step
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (ready(**it))
            it = wake(it);
        else
            ++it;
    }
}

// Real clock: until a descriptor is ready (pollChanged) or the timeout.
void VirtualClock::waitReal(Lock& lock, Waiter& w, int timeoutMs)
{
    w.deadline = kForever;
    waiters_.push_back(&w);
    if (w.board)
        blockedThreads_++;
    quiet_.notify_all();
    auto woken = [&] { return w.woken; };
    if (timeoutMs < 0)
        w.cv.wait(lock, woken);
    else
        w.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
    if (!w.woken) {
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &w));
        if (w.board)
            blockedThreads_--;
    }
}

void VirtualClock::waitQuiet(Lock& lock)
{
    quiet_.wait(lock, [&] { return blockedThreads_ == liveThreads_; });
}

// Wakes the blocked threads that are due now (deadline reached or a
// descriptor ready), one at a time in the order they blocked, letting each
// run until every board thread is blocked again or has ended.
void VirtualClock::wakeDue(Lock& lock)
{
    for (;;) {
        waitQuiet(lock);
        auto it = waiters_.begin();
        while (it != waiters_.end() && (*it)->deadline > now_ && !ready(**it))
            ++it;
        if (it == waiters_.end())
            return;
        wake(it);
    }
}

void VirtualClock::applyDue()
{
    while (!schedule_.empty() && schedule_.begin()->first <= now_) {
        const Scheduled change = schedule_.begin()->second;
        schedule_.erase(schedule_.begin());
        board_.apply(change.gpio, change.level);
    }
}

// Moves the virtual clock to target in steps (see the board's header), or
// until the caller's own poll (self, not among the waiters) is ready.
void VirtualClock::runUntil(Lock& lock, int64_t target, const Waiter* self)
{
    for (;;) {
        applyDue();
        wakeDue(lock);
        if (self && ready(*self))
            return;
        // A woken thread may have scheduled a change for now.
        if (!schedule_.empty() && schedule_.begin()->first <= now_)
            continue;
        if (now_ >= target)
            return;
        int64_t next = target;
        if (!schedule_.empty() && schedule_.begin()->first < next)
            next = schedule_.begin()->first;
        for (const Waiter* w : waiters_) {
            if (w->deadline < next)
                next = w->deadline;
        }
        if (next == kForever) {
            fputs("virtual board: poll would wait forever: nothing scheduled, no deadline\n", stderr);
            abort();
        }
        now_ = next;
    }
}

// One advance at a time, and never from a board thread.
void VirtualClock::runTo(Lock& lock, int64_t target, const Waiter* self)
{
    if (onBoardThread()) {
        // It would wait for itself to block.
        fputs("virtual board: the clock advanced from a board thread\n", stderr);
        abort();
    }
    quiet_.wait(lock, [&] { return !advancing_; });
    advancing_ = true;
    runUntil(lock, target, self);
    advancing_ = false;
    quiet_.notify_all();
}

void VirtualClock::waitPoll(Lock& lock, const struct pollfd* fds, nfds_t nfds, int timeoutMs)
{
    Waiter w;
    w.fds = fds;
    w.nfds = nfds;
    w.board = onBoardThread();
    if (!virtual_) {
        waitReal(lock, w, timeoutMs);
        return;
    }
    w.deadline = timeoutMs < 0 ? kForever : now_ + static_cast<int64_t>(timeoutMs) * 1000;
    if (w.board)
        block(lock, w);
    else
        runTo(lock, w.deadline, &w);  // the test's own thread moves the clock while it waits
}

int VirtualClock::sleep(Lock& lock, unsigned int usec)
{
    if (!virtual_) {
        lock.unlock();
        const int error = ::usleep(usec) == 0 ? 0 : errno;
        lock.lock();
        return error;
    }
    if (!onBoardThread()) {
        runTo(lock, now_ + usec, nullptr);
        return 0;
    }
    Waiter w;
    w.deadline = now_ + usec;
    w.board = true;
    block(lock, w);
    return 0;
}

void VirtualClock::schedule(int gpio, int64_t time, int level)
{
    schedule_.emplace(time, Scheduled{gpio, level});
}

void VirtualClock::advanceTo(Lock& lock, int64_t time)
{
    if (virtual_)
        runTo(lock, time, nullptr);
}

void VirtualClock::settle(Lock& lock)
{
    if (virtual_)
        runTo(lock, now_, nullptr);
    else
        waitQuiet(lock);
}

void VirtualClock::catchUp(Lock& lock)
{
    if (virtual_ && !onBoardThread())
        runTo(lock, now_, nullptr);
}

namespace {
struct ThreadStart {
    VirtualClock* clock;
    std::mutex* boardLock;
    void* (*body)(void*);
    void* arg;
};
}  // namespace

void* VirtualClock::threadMain(void* start)
{
    std::unique_ptr<ThreadStart> s(static_cast<ThreadStart*>(start));
    clockOfThread = s->clock;
    s->body(s->arg);
    // The board may be gone as soon as this unlocks.
    std::lock_guard<std::mutex> lock(*s->boardLock);
    s->clock->threadEnded();
    return nullptr;
}

void VirtualClock::threadEnded()
{
    liveThreads_--;
    quiet_.notify_all();
}

int VirtualClock::startThread(Lock& lock, void* (*body)(void*), void* arg)
{
    if (threadError_ != 0)
        return threadError_;
    // Counted before it runs, so the clock cannot move on before it has
    // blocked for the first time.
    liveThreads_++;
    auto* start = new ThreadStart{this, lock.mutex(), body, arg};
    pthread_t thread;
    int err = pthread_create(&thread, nullptr, threadMain, start);
    if (err != 0) {
        liveThreads_--;
        delete start;
        return err;
    }
    pthread_detach(thread);
    return 0;
}

}  // namespace sim
