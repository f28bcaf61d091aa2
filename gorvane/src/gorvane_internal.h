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
// or write (a short write counts as written), with *failedOpen (when not
// null) telling which.
int writeSysfsChecked(const char* path, const char* text, bool* failedOpen = nullptr);

// The reason GvnGetGPIOError gives (line_error.cpp), each thread's own:
// each line operation forgets the last one as it begins, and notes the
// kernel call that failed it. opening: the call was the file's open (a
// refused permission is then the user's). __thread, not thread_local: no
// C++ init wrapper on each use, as GvnWriteGPIO clears it on every
// chip-select edge.
extern __thread int iLineError;
constexpr int kLineErrorPathSize = 64;
inline void forgetLineError() { iLineError = 0; }
void noteLineError(const char* path, int error, bool opening);
// Keeps the reason as it is through a query's kernel calls.
class KeptLineError {
public:
    KeptLineError();
    ~KeptLineError();
    KeptLineError(const KeptLineError&) = delete;
    KeptLineError& operator=(const KeptLineError&) = delete;

private:
    int error_;
    bool opening_;
    char path_[kLineErrorPathSize];
};
// Closes a cached value file and unexports its line.
void releaseLine(int pin);

// Which way the lines go, as GvnSetGPIOInterface asked (GVN_GPIO_*), and
// as settled for the identified board at its first use of a line:
// GVN_GPIO_SYSFS or GVN_GPIO_CDEV, GVN_GPIO_AUTO while not settled.
extern std::atomic<int> iGpioAsked;
extern std::atomic<int> iGpioWay;
int gpioWay();
inline bool onCdev() { return gpioWay() == 2; }

// The character device's side (cdev.cpp). Handles of cdev lines are their
// line requests.
void forgetChips();
// Requests a pin's line (or changes the direction of ours): 1, or 0 with
// the reason noted. value: an output's first level, -1 for none (low).
int cdevAddLine(int board, int pin, int direction, int value);
// Drive and read a pin's request, noting a failure's reason.
void cdevWrite(int pin, int value);
// 1 or 0, -1 when the values cannot be read.
int cdevRead(int pin);
// Gives a pin's request the edge (GvnWriteGPIOEdge's codes).
void cdevSetEdge(int pin, int edge);
// GvnGetGPIOState for a line on the character device.
int cdevLineState(int board, int pin, int* direction, int* value);

// Writes one of the library's fixed lines (with its newline) to standard
// error, printf-style.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace gvn
