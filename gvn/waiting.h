// How watch and ir wait: in short sleeps through the kernel boundary (so a
// virtual board's clock moves with them), until their count is reached,
// their timeout has passed, a signal came, or a virtual board has nothing
// more scheduled.
#pragma once

#include <stdint.h>

#include <functional>

namespace tool {

// Microseconds since the start, from the library's 10-second clock window:
// every reading adds the time since the one before, so the window's wrap
// is crossed as long as readings come less than 10 s apart (the wait reads
// it every few milliseconds). Safe from the watcher threads.
class Elapsed {
public:
    Elapsed();
    int64_t now();

private:
    int64_t last_;
    int64_t total_ = 0;
};

// Waits until done() or the timeout (seconds, -1 none), SIGINT, SIGTERM or
// SIGHUP, or an idle virtual board (gvn.h); clock is read at each step.
void waitUntil(const std::function<bool()>& done, long timeoutSeconds, Elapsed& clock);

void setIdleProbe(bool (*probe)());

}  // namespace tool
