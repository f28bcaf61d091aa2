// The scroll command: ledscroll's whole behaviour, callable with any
// argument vector (the program's main, and ledscroll-sim on the virtual
// board, both run it).
#pragma once

// ledscroll TEXT [PASSES] [ARG3] [ARG4]: scrolls TEXT across the LED chain.
// Returns the process exit status.
int ledscrollMain(int argc, char** argv);
