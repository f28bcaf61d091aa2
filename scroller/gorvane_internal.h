// State and tables shared by the library's own files; not for callers.
#pragma once

#include <atomic>

constexpr int kMaxPin = 50;        // pins 0–50; 50 is the IR line
constexpr int kIrPin = 50;
constexpr int kBoardCount = 17;

// Board table, indexed by board index.
extern const char* const szBoardNames[kBoardCount + 1];  // null-terminated
extern const int* const iPinLists[kBoardCount];
extern const int iPinListSize[kBoardCount];  // entries in each pin map
extern const int iPinCount[kBoardCount];
extern const int iIR_GPIO[kBoardCount];
extern const int iWiringPiPins[41];

// Board index, -1 while unidentified. Atomic: watcher threads read it.
extern std::atomic<int> iBoardType;
// Cached value-file descriptor per pin, -1 when none.
extern int iPinHandles[kMaxPin + 1];

// The GPIO number of pin on the identified board, or -1 when the pin has no
// GPIO (outside the pin map, a -1 entry, or pin 50 without IR line).
int pinToGPIO(int board, int pin);

// The path of a line's sysfs attribute: /sys/class/gpio/gpioGPIO/ATTRIBUTE.
constexpr int kGpioPathSize = 64;
void gpioPath(char (&path)[kGpioPathSize], int gpio, const char* attribute);

// Writes text to a sysfs file: open, write, close; results ignored.
void writeSysfs(const char* path, const char* text);
