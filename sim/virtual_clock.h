// The virtual board's clock, and the threads the board starts.
//
// On a virtual clock time moves only when the test thread (any thread the
// board did not start) sleeps, polls or advances it, in the lockstep the
// board's header describes; board threads that poll or sleep block until
// it wakes them. On a real clock the board's time is CLOCK_MONOTONIC,
// sleeps are real, and a blocked poll wakes when one of its descriptors
// becomes ready or its timeout passes.
//
// The clock has no lock of its own: the board calls it with its lock held,
// and the calls that wait are handed that lock to wait with. It asks the
// board, through Board, whether a waiter's descriptors are ready and to
// apply a scheduled input change.
#pragma once

#include <poll.h>
#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace sim {

class VirtualClock {
public:
    // What the clock asks of the board, with the board's lock held.
    struct Board {
        // Whether any of these descriptors polls ready now.
        std::function<bool(const struct pollfd* fds, nfds_t nfds)> ready;
        // Applies a scheduled input change: level 0, 1, or -1 to toggle.
        std::function<void(int gpio, int level)> apply;
    };
    using Lock = std::unique_lock<std::mutex>;

    // start: the virtual clock's first time, in microseconds.
    VirtualClock(bool virtualTime, int64_t start, Board board);

    bool isVirtual() const { return virtual_; }
    // Virtual time in microseconds.
    int64_t now() const { return now_; }
    // Whether the calling thread is one this clock's startThread started.
    bool onBoardThread() const;

    // A poll with nothing ready and a timeout other than 0: returns once one
    // of fds is ready or the timeout has passed.
    void waitPoll(Lock& lock, const struct pollfd* fds, nfds_t nfds, int timeoutMs);
    // usleep; on a real clock it sleeps with the lock released. 0, or the
    // error number of a real sleep that failed (EINTR: a signal ended it).
    int sleep(Lock& lock, unsigned int usec);
    // An input change due at a virtual time (level as Board::apply takes it).
    void schedule(int gpio, int64_t time, int level);
    int scheduledChanges() const { return static_cast<int>(schedule_.size()); }
    // Moves the virtual clock to time in steps; nothing on a real clock.
    void advanceTo(Lock& lock, int64_t time);
    // Until every board thread is blocked with nothing due, or has ended.
    void settle(Lock& lock);
    // After an input changed from outside: lets the board threads it woke
    // run until they are blocked again (virtual clock, test thread only).
    void catchUp(Lock& lock);
    // A descriptor may poll otherwise now: on a real clock, the waiters
    // that are ready wake.
    void pollChanged();

    // Starts a detached board thread running body(arg): 0, or an error
    // number as pthread_create gives it.
    int startThread(Lock& lock, void* (*body)(void*), void* arg);
    int liveThreads() const { return liveThreads_; }
    int blockedThreads() const { return blockedThreads_; }
    void failThreadStarts(int error) { threadError_ = error; }

private:
    // A thread blocked in poll or a sleep.
    struct Waiter {
        const struct pollfd* fds = nullptr;
        nfds_t nfds = 0;
        int64_t deadline;  // virtual microseconds; kForever for none
        bool board;        // a thread the board started
        bool woken = false;
        std::condition_variable cv;
    };
    struct Scheduled {
        int gpio;
        int level;
    };
    static constexpr int64_t kForever = INT64_MAX;

    bool ready(const Waiter& w) const { return board_.ready(w.fds, w.nfds); }
    void block(Lock& lock, Waiter& w);
    void waitReal(Lock& lock, Waiter& w, int timeoutMs);
    // Wakes a waiter and takes it off the list: the iterator after it.
    std::vector<Waiter*>::iterator wake(std::vector<Waiter*>::iterator it);
    void waitQuiet(Lock& lock);
    void wakeDue(Lock& lock);
    void applyDue();
    void runTo(Lock& lock, int64_t target, const Waiter* self);
    void runUntil(Lock& lock, int64_t target, const Waiter* self);
    void threadEnded();
    static void* threadMain(void* start);

    const bool virtual_;
    const Board board_;
    int64_t now_;
    std::vector<Waiter*> waiters_;  // blocked, in the order they blocked
    std::multimap<int64_t, Scheduled> schedule_;
    std::condition_variable quiet_;  // a board thread blocked or ended, or an advance ended
    int liveThreads_ = 0;
    int blockedThreads_ = 0;  // board threads among waiters_
    int threadError_ = 0;
    bool advancing_ = false;
};

}  // namespace sim
