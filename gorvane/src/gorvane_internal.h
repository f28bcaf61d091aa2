// State and helpers shared by the library's own sources. Nothing here is
// exported: the archive keeps only the public names of gorvane.h global.
#pragma once

#include <atomic>

#include "gorvane_boards.h"

namespace gvn {

// Board index, -1 while unidentified. Atomic: watcher threads read it.
extern std::atomic<int> iBoardType;
// Cached value-file descriptor per pin, -1 when none.
extern int iPinHandles[kMaxPin + 1];
// The kernel's GPIO number of each pin of the identified board, -1 for a pin
// without GPIO. Atomic: watcher threads read it when they start.
extern std::atomic<int> iPinGPIO[kMaxPin + 1];

// Sets iPinGPIO for a board from the controllers the running kernel has.
void resolveNumbering(int board);
inline int lineGPIO(int pin) { return pin >= 0 && pin <= kMaxPin ? iPinGPIO[pin].load() : -1; }

// The path of a line's sysfs attribute: /sys/class/gpio/gpioGPIO/ATTRIBUTE.
constexpr int kGpioPathSize = 64;
void gpioPath(char (&path)[kGpioPathSize], int gpio, const char* attribute);

// Opens a file for the library: the descriptor is never inherited by the
// commands the library starts.
int openFile(const char* path, int accessMode);
// Writes text to a sysfs file: open, write, close; results ignored.
void writeSysfs(const char* path, const char* text);
// The same, saying how it went: 0, or the error number of the failed open
// or write (a short write counts as written).
int writeSysfsChecked(const char* path, const char* text);
// Closes a cached value file and unexports its line.
void releaseLine(int pin);

// Writes one of the library's fixed lines (with its newline) to standard
// error, printf-style.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace gvn
