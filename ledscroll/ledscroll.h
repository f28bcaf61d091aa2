// The scroll command: ledscroll's whole behaviour, callable with any
// argument vector (the program's main, and ledscroll-sim on the virtual
// board, both run it).
#pragma once

// The wiring it drives: the modules' data on SPI bus 1, which the library
// opens as /dev/spidev1.1, and their LOAD input on header pin 24.
constexpr unsigned char kLedscrollSpiBus = 1;
constexpr const char* kLedscrollSpiDevice = "/dev/spidev1.1";
constexpr unsigned char kLedscrollLoadPin = 24;

// ledscroll TEXT [PASSES] [ARG3] [ARG4]: scrolls TEXT across the LED chain.
// Returns the process exit status.
int ledscrollMain(int argc, char** argv);
