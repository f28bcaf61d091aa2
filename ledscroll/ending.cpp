/*
 * Notes which of SIGTERM, SIGINT or SIGHUP arrived, so that the scroll loop can poll it and stop
 * cleanly. It then restores the default action and raises that signal again, so the process ends
 * by it.
 */
#include "ending.h"

#include <signal.h>
#include <stdio.h>

#include "ledscroll.h"

namespace ending {

static const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Indexed like kSignals; filled by catchSignals and put back by releaseSignals.
static struct sigaction saved[3];
static volatile sig_atomic_t noted = 0;

static void note(int signal) { noted = signal; }

void catchSignals()
{
    noted = 0;
    struct sigaction action = {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the step's sleep ends at once
    for (int i = 0; i < 3; i++)
        sigaction(kSignals[i], &action, &saved[i]);
}

void releaseSignals()
{
    for (int i = 0; i < 3; i++)
        sigaction(kSignals[i], &saved[i], nullptr);
}

int caught() { return noted; }

}  // namespace ending

int ledscrollEndingSignal(void) { return ending::caught(); }

void ledscrollEndBySignal(void)
{
    const int signal = ending::caught();
    if (signal == 0)
        return;
    fflush(stdout);
    fflush(stderr);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // The default action, unblocked, makes raise end the process instead of only noting the signal
    // again.
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}
