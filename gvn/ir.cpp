// ir: codes from the IR receiver (pin 50), through the library's IR
// capture, decoded as NEC where they are.
#include <stdio.h>

#include <atomic>
#include <mutex>

#include "commands.h"
#include "gorvane.h"
#include "nec.h"
#include "waiting.h"

namespace tool {

namespace {

const char kUsage[] = "usage: gvn ir [--count N] [--timeout SECONDS] [--raw]\n";
const char kHelp[] = "Prints one line per code the IR receiver (pin 50) captures: \"NEC\n"
                     "address=0xAA command=0xCC\" for an NEC frame (a 16-bit address for extended\n"
                     "NEC), \"NEC repeat\" for a repeat code, \"unknown\" for anything else. Ends\n"
                     "after N codes, after SECONDS, or at SIGINT or SIGTERM.\n"
                     "\n"
                     "  --count N         end after N codes (1 or more)\n"
                     "  --timeout SECONDS end after SECONDS (0 or more)\n"
                     "  --raw             add the code's intervals in microseconds, the time\n"
                     "                    before its first edge first\n";

const int kDelivered = 51;  // the entries of one delivery

std::mutex codeMutex;
std::atomic<long> codesSeen{0};
long codeLimit = 0;
bool raw = false;
bool stopped = true;
CodeJoiner joiner;
Elapsed* irClock = nullptr;
int64_t lastDelivery = 0;

// One line for a code, with codeMutex held.
void print(const std::vector<int>& code)
{
    if (code.empty() || (codeLimit > 0 && codesSeen.load() >= codeLimit))
        return;
    std::string line = describeNec(decodeNec(code));
    if (raw) {
        line += " intervals=";
        for (size_t i = 0; i < code.size(); i++)
            line += (i ? "," : "") + std::to_string(code[i]);
    }
    printf("%s\n", line.c_str());
    fflush(stdout);
    codesSeen++;
}

void onCode(int* intervals)
{
    std::lock_guard<std::mutex> lock(codeMutex);
    if (stopped)
        return;
    for (const std::vector<int>& code : joiner.add(intervals, kDelivered))
        print(code);
    lastDelivery = irClock->now();
}

// Deliveries come at least this often while edges come: 51 intervals of a
// code's longest bits, or 3 ms after its last edge.
const int64_t kQuietMicroseconds = 200000;

// A code that has gone quiet has ended (it did not decode as NEC).
void flushQuiet()
{
    std::lock_guard<std::mutex> lock(codeMutex);
    if (joiner.pending() && irClock->now() - lastDelivery >= kQuietMicroseconds)
        print(joiner.flush());
}

}  // namespace

int irCommand(const Args& args)
{
    if (helpAsked(args, kUsage, kHelp))
        return 0;
    long count = 0, timeout = -1;
    bool rawWanted = false;
    for (size_t i = 0; i < args.size(); i++) {
        std::string error;
        bool missing = false;
        if (waitLimitOption(args, &i, &count, &timeout, &missing, &error)) {
            if (!error.empty())
                return usageError(kUsage, error);
        } else if (missing) {
            return usageError(kUsage, args[i] + " needs a value");
        } else if (args[i] == "--raw") {
            rawWanted = true;
        } else {
            return usageError(kUsage, "unknown argument " + args[i]);
        }
    }
    if (!identifyBoard())
        return 1;
    if (!GvnHasIR())
        return refused(boardName() + " has no IR line (pin 50)");

    int direction, value;
    const bool exported = GvnGetGPIOState(50, &direction, &value);
    if (exported && direction == 0)
        return refused("pin 50 is exported as an output");
    if (!exported && !GvnAddGPIO(50, 1))
        return lineRefused(50, "could not be exported");
    int status = 0;
    // The read caches the value file, so that the line can be released; an
    // edge the kernel did not take would never be reported.
    if (GvnReadGPIO(50) < 0 || !GvnWriteGPIOEdge(50, 2) || GvnGetGPIOError(nullptr) != 0)
        status = lineRefused(50, "could not be set up for edges");
    Elapsed clock;
    {
        std::lock_guard<std::mutex> lock(codeMutex);
        codesSeen = 0;
        codeLimit = count;
        raw = rawWanted;
        joiner.flush();
        irClock = &clock;
        lastDelivery = 0;
        stopped = false;
    }
    bool watching = false;
    if (status == 0) {
        watching = GvnAddGPIOIRCallback(50, onCode) == 1;
        if (!watching)
            status = refused("pin 50 could not be watched");
    }
    if (watching) {
        waitUntil(
            [&] {
                flushQuiet();
                return count > 0 && codesSeen.load() >= count;
            },
            timeout, clock);
        GvnRemoveGPIOIRCallback(50);
    }
    {
        std::lock_guard<std::mutex> lock(codeMutex);
        stopped = true;
        print(joiner.flush());
    }
    if (!exported)
        GvnRemoveGPIO(50);
    return status;
}

}  // namespace tool
