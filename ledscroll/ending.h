// Ending a scroll from outside. A frontend ends ledscroll with SIGTERM when
// the game changes (SIGINT and SIGHUP come from a terminal): the pass loop
// stops at its next step, so the normal shutdown still blanks the modules
// and releases the chip-select line, and the process then ends by the same
// signal.
#pragma once

namespace ending {

// Installs the handlers (which only note the signal), keeping the ones
// before; a sleep they interrupt is not restarted.
void catchSignals();
// Puts the handlers from before catchSignals back.
void releaseSignals();
// The signal noted since catchSignals, 0 for none.
int caught();

}  // namespace ending
