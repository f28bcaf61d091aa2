// The scroll command: ledscroll's whole behaviour, callable with any
// argument vector (the program's main, and ledscroll-sim on the virtual
// board, both run it).
#pragma once

// The wiring it drives unless configured otherwise (see wiring.h): the
// modules' data on SPI bus 1, chip select 1, and their LOAD input on header
// pin 24.
constexpr const char* kLedscrollSpiDevice = "/dev/spidev1.1";
constexpr unsigned char kLedscrollLoadPin = 24;
// The modules' brightness (0–15) and the pause per scrolled column.
constexpr int kLedscrollIntensity = 4;
constexpr int kLedscrollStepMs = 30;

// ledscroll TEXT [PASSES] [ARG3] [ARG4]: scrolls TEXT across the LED chain.
// Returns the process exit status: 2 for a usage or configuration error
// (nothing touched), 128 + N when signal N (SIGTERM, SIGINT or SIGHUP) ended
// the run early, after the usual shutdown.
int ledscrollMain(int argc, char** argv);
// The signal that ended the last run early, 0 for none.
int ledscrollEndingSignal(void);
// When a signal ended the last run: flushes the output and ends the process
// by that signal, so its caller sees how it ended. Else returns.
void ledscrollEndBySignal(void);
