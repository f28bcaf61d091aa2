// The library's own edge watcher on the real kernel binding: run on vboard,
// it waits through FUSE's poll for the edges vboard's --input makes.
//
//   edge_watcher PIN COUNT
//
// Prepares header PIN as an input reporting both edges, watches it, and
// prints "edge N: LEVEL" for each of the first COUNT edges; exits 0 once it
// has seen them, 1 when 30 s pass without the next one. On standard error
// it says when it was ready and when it read each level ("ready MS", "read
// N MS", milliseconds after VBOARD_START_NS), so that a run the machine's
// load made late can be told from a missed edge.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "gorvane.h"

namespace {

std::mutex mutex;
std::condition_variable seen;
int edges = 0;

void onEdge(int)
{
    std::lock_guard<std::mutex> lock(mutex);
    edges++;
    seen.notify_all();
}

// Milliseconds since vboard's start.
long long sinceStart()
{
    const char* start = getenv("VBOARD_START_NS");
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec;
    return (ns - (start != nullptr ? atoll(start) : ns)) / 1000000;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int pin = atoi(argv[1]), count = atoi(argv[2]);
    if (!GvnInit() || !GvnAddGPIO(pin, 1) || !GvnWriteGPIOEdge(pin, 2) || !GvnAddGPIOCallback(pin, onEdge)) {
        fprintf(stderr, "edge_watcher: cannot watch pin %d\n", pin);
        return 1;
    }
    printf("watching\n");
    fflush(stdout);
    fprintf(stderr, "ready %lld\n", sinceStart());
    for (int n = 1; n <= count; n++) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!seen.wait_for(lock, std::chrono::seconds(30), [n] { return edges >= n; })) {
            fprintf(stderr, "edge_watcher: no edge %d\n", n);
            return 1;
        }
        lock.unlock();
        const int level = GvnReadGPIO(pin);
        fprintf(stderr, "read %d %lld\n", n, sinceStart());
        printf("edge %d: %d\n", n, level);
    }
    GvnRemoveGPIOCallback(pin);
    return 0;
}
