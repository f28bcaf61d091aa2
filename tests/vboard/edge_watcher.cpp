// The library's own edge watcher on the real kernel binding: run on vboard,
// it waits through FUSE's poll for the edges vboard's --input makes.
//
//   edge_watcher PIN COUNT
//
// Prepares header PIN as an input reporting both edges, watches it, and
// prints "edge N: LEVEL" for each of the first COUNT edges; exits 0 once it
// has seen them, 1 when 30 s pass without the next one.
#include <stdio.h>
#include <stdlib.h>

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
    for (int n = 1; n <= count; n++) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!seen.wait_for(lock, std::chrono::seconds(30), [n] { return edges >= n; })) {
            fprintf(stderr, "edge_watcher: no edge %d\n", n);
            return 1;
        }
        lock.unlock();
        printf("edge %d: %d\n", n, GvnReadGPIO(pin));
    }
    GvnRemoveGPIOCallback(pin);
    return 0;
}
