// watch: edges of lines, through the library's edge watchers.
#include <stdio.h>

#include <atomic>
#include <mutex>
#include <set>

#include "commands.h"
#include "gorvane.h"
#include "waiting.h"

namespace tool {

namespace {

const char kUsage[] =
    "usage: gvn watch PIN... [--edge rising|falling|both] [--count N] [--timeout SECONDS]\n";
const char kHelp[] = "Prints one line per edge the library reports on the lines: the time in\n"
                     "microseconds since the watch began, the pin and the level read after the\n"
                     "edge (\"1500 11 1\"). Lines not exported are exported as inputs and released\n"
                     "at the end. Ends after N edges, after SECONDS, or at SIGINT or SIGTERM.\n"
                     "\n"
                     "  --edge KIND       rising, falling or both (default both)\n"
                     "  --count N         end after N edges (1 or more)\n"
                     "  --timeout SECONDS end after SECONDS (0 or more)\n";

// What the watcher threads share with the waiting thread.
std::mutex outputMutex;
// Atomic because the wait's done() test reads it without outputMutex; onEdge increments it only
// while holding the mutex.
std::atomic<long> edgesSeen{0};
// Set to count under the mutex before any callback is added. With --count 3, a fourth edge that
// races the wait's return finds the limit reached and prints nothing.
long edgeLimit = 0;   // 0: none
// Starts true, and watchCommand sets it false only once the clock and limit are in place.
bool stopped = true;  // no more lines, nor reads: the lines may be released
Elapsed* watchClock = nullptr;

// Runs on the library's watcher threads, possibly several at once. The mutex keeps each output
// line whole and makes the limit check and the increment one step, so edgesSeen never passes
// edgeLimit.
void onEdge(int pin)
{
    std::lock_guard<std::mutex> lock(outputMutex);
    if (stopped || (edgeLimit > 0 && edgesSeen.load() >= edgeLimit))
        return;
    const int level = GvnReadGPIO(pin);
    printf("%lld %d %d\n", static_cast<long long>(watchClock->now()), pin, level);
    fflush(stdout);
    edgesSeen++;
}

}  // namespace

int watchCommand(const Args& args)
{
    if (helpAsked(args, kUsage, kHelp))
        return 0;
    std::vector<int> pins;
    std::set<int> seen;
    long count = 0, timeout = -1;
    // Edge code handed to GvnWriteGPIOEdge: 1 rising, 0 falling, 2 both, the default.
    int edge = 2;
    for (size_t i = 0; i < args.size(); i++) {
        std::string value, error;
        bool missing = false;
        if (optionValue(args, &i, "--edge", &value, &missing)) {
            if (value == "rising")
                edge = 1;
            else if (value == "falling")
                edge = 0;
            else if (value == "both")
                edge = 2;
            else
                return usageError(kUsage, "bad --edge \"" + value + "\": rising, falling or both");
        } else if (waitLimitOption(args, &i, &count, &timeout, &missing, &error)) {
            if (!error.empty())
                return usageError(kUsage, error);
        } else if (missing) {
            return usageError(kUsage, args[i] + " needs a value");
        } else if (args[i].compare(0, 2, "--") == 0) {
            return usageError(kUsage, "unknown option " + args[i]);
        } else {
            int pin;
            std::string error;
            if (!parsePin(args[i], &pin, &error))
                return usageError(kUsage, error);
            // A pin named twice is watched once, in the order of its first mention.
            if (seen.insert(pin).second)
                pins.push_back(pin);
        }
    }
    if (pins.empty())
        return usageError(kUsage, "no PIN given");
    if (!identifyBoard())
        return 1;
    for (int pin : pins) {
        const std::string problem = lineProblem(pin);
        if (!problem.empty())
            return usageError(kUsage, problem);
    }

    std::vector<int> exportedHere, watched;
    int status = 0;
    for (int pin : pins) {
        int direction, value;
        if (GvnGetGPIOState(pin, &direction, &value)) {
            // A direction of 0 is refused as an output. A line already exported otherwise is used
            // as it is and, not being in exportedHere, stays exported at the end.
            if (direction == 0) {
                status = refused("pin " + std::to_string(pin) + " is exported as an output");
                break;
            }
        } else if (GvnAddGPIO(pin, 1)) {
            exportedHere.push_back(pin);
        } else {
            status = lineRefused(pin, "could not be exported");
            break;
        }
        // The read opens the value file the callbacks read from; an edge
        // the kernel did not take would never be reported.
        if (GvnReadGPIO(pin) < 0 || !GvnWriteGPIOEdge(pin, edge) || GvnGetGPIOError(nullptr) != 0) {
            status = lineRefused(pin, "could not be set up for edges");
            break;
        }
    }

    // Clock, pointer and limit are all set before the first callback is added, so the first edge
    // already has a start time and a limit to check.
    Elapsed clock;
    watchClock = &clock;
    edgesSeen = 0;
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        edgeLimit = count;
        stopped = false;
    }
    if (status == 0) {
        for (int pin : pins) {
            if (!GvnAddGPIOCallback(pin, onEdge)) {
                status = refused("pin " + std::to_string(pin) + " could not be watched");
                break;
            }
            watched.push_back(pin);
        }
    }
    // With no --count, count is 0 and done() never holds, so only the timeout or a signal ends the
    // wait.
    if (status == 0)
        waitUntil([&] { return count > 0 && edgesSeen.load() >= count; }, timeout, clock);

    // Reached on failure too: watched and exportedHere hold only what this run added, so a setup
    // that broke at the third pin undoes the first two.
    for (int pin : watched)
        GvnRemoveGPIOCallback(pin);
    // A callback under way finishes its line first; later ones print
    // nothing. A watcher on a line released here ends at once.
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        stopped = true;
    }
    for (int pin : exportedHere)
        GvnRemoveGPIO(pin);
    return status;
}

}  // namespace tool
