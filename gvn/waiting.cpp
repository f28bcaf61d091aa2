/*
 * Provides the elapsed-time clock and the polling wait that commands such as ir use. Elapsed::now
 * adds each step since the last reading modulo a 10-second window, so a reading lower than the
 * last still adds a positive step. waitUntil installs handlers for SIGINT, SIGTERM and SIGHUP,
 * then polls done every 5 ms until it holds, a signal arrives, the timeout passes or, with no
 * timeout, the idle probe has reported idle for 100 ms; it then restores the previous handlers.
 */
#include "waiting.h"

#include <signal.h>
#include <string.h>

#include <mutex>

#include "gorvane.h"
#include "gvn.h"
#include "kernel.h"

namespace tool {

namespace {

const int64_t kWindow = 10 * 1000000;
const unsigned kStepMicroseconds = 5000;
// How long a virtual board must have had nothing scheduled: a code's last
// edges are delivered 3 ms after it.
const int64_t kIdleMicroseconds = 100000;

std::mutex clockMutex;
bool (*idleProbe)() = nullptr;
volatile sig_atomic_t stopSignal = 0;

void onSignal(int signal) { stopSignal = signal; }

}  // namespace

Elapsed::Elapsed() : last_(getTimeInMicroseconds()) {}

int64_t Elapsed::now()
{
    std::lock_guard<std::mutex> lock(clockMutex);
    const int64_t t = getTimeInMicroseconds();
    // E.g. last_ 9,999,000 and t 1,000 give (1,000 − 9,999,000 + 10,000,000) % 10,000,000 = 2,000
    // µs.
    total_ += (t - last_ + kWindow) % kWindow;
    last_ = t;
    return total_;
}

void setIdleProbe(bool (*probe)()) { idleProbe = probe; }

void gvnSetIdleProbe(bool (*probe)()) { setIdleProbe(probe); }

void waitUntil(const std::function<bool()>& done, long timeoutSeconds, Elapsed& clock)
{
    // No SA_RESTART: the sleep ends at the signal.
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous[3];
    const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; i++)
        sigaction(signals[i], &action, &previous[i]);
    stopSignal = 0;

    int64_t idleSince = -1;
    while (!done() && stopSignal == 0) {
        const int64_t now = clock.now();
        if (timeoutSeconds >= 0 && now >= static_cast<int64_t>(timeoutSeconds) * 1000000)
            break;
        if (timeoutSeconds < 0 && idleProbe != nullptr) {
            if (!idleProbe())
                idleSince = -1;
            else if (idleSince < 0)
                idleSince = now;
            else if (now - idleSince >= kIdleMicroseconds)
                break;
        }
        kernelUsleep(kStepMicroseconds);
    }
    for (int i = 0; i < 3; i++)
        sigaction(signals[i], &previous[i], nullptr);
}

}  // namespace tool
