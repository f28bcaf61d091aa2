// Gorvane: the board I/O library of ledscroll.
//
// Identifies the single-board computer from /run/machine.id, maps header pin
// numbers to the kernel's GPIO numbers, drives and reads GPIO lines (sysfs,
// or the GPIO character device: see GvnSetGPIOInterface),
// calls back on line edges, captures infrared pulse timings and talks to
// spidev SPI and i2c-dev I2C devices. Plain functions over process-wide
// state; every call to the kernel goes through kernel.h. Callable from C and
// C++; the library's archive exports these names and nothing else.
//
// Pin numbers: 1 … pin count are header pins, 0 is the on-board button,
// 50 is the infrared receiver line. Operations that may refuse return 1 (done)
// or 0 (refused); opens return a descriptor or -1.
//
// Not thread-safe: call it from one thread. Only the edge watchers run on
// threads of their own; they share nothing with the caller but their
// callback slots and the board identification.
#pragma once

#include <stdint.h>

#define GVN_VERSION_MAJOR 1
#define GVN_VERSION_MINOR 0
#define GVN_VERSION_PATCH 0
#define GVN_VERSION "1.0.0"

// The library is built with hidden visibility; only these names are public.
#define GVN_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// --- Board identification -------------------------------------------------

// Identifies the board from name, or from /run/machine.id when name is null.
// Lines still cached from an earlier identification are released first.
// Returns 1 when identified, 0 (with a line on standard error) when not.
GVN_API int GvnInitBoard(const char* name);
GVN_API int GvnInit(void);

// --- Which way to the lines -------------------------------------------------

// The kernel's two interfaces to GPIO lines: sysfs (/sys/class/gpio, global
// numbers, export and unexport) and the character device (/dev/gpiochipN,
// a line request per line, edge events with the kernel's timestamps,
// freed by the kernel when the process ends however it ends).
#define GVN_GPIO_AUTO 0  // sysfs where /sys/class/gpio/export exists, else cdev
#define GVN_GPIO_SYSFS 1
#define GVN_GPIO_CDEV 2

// Chooses the way for the identifications that follow (AUTO until called).
// Returns 1, or 0 for a value other than the three (nothing changes).
GVN_API int GvnSetGPIOInterface(int way);
// The way the identified board's lines go: GVN_GPIO_SYSFS or GVN_GPIO_CDEV;
// 0 when no board is identified.
GVN_API int GvnGetGPIOInterface(void);

// --- Output lines ---------------------------------------------------------

// Exports a pin's line; direction 0 output, 1 input, 2 input with pull-up.
// Returns 1 when the line is there with its direction set, else 0: for a pin
// without a GPIO on this board, an export the kernel refuses (other than
// EBUSY for a line whose directory is there: exported already, which is
// used as it is), or a refused direction (a line this call exported is then
// unexported again). The pull-up's result does not count.
GVN_API int GvnAddGPIO(int pin, int direction);
// Exports a pin's line as an output that is at value (0 low, else high)
// from its first moment: sysfs's direction "high" or "low" (the line's own
// levels, so on a line exported already with active_low set the other
// word), or on the character device a request (or a config change of ours)
// with its output value. Direction 0 of GvnAddGPIO drives the line low
// first, which a relay or LED on it shows. Returns as GvnAddGPIO does.
GVN_API int GvnAddGPIOOutput(int pin, int value);
// Drives an exported output line high (value != 0) or low. Returns 1 when
// accepted, also when the value file could not be opened or written.
GVN_API int GvnWriteGPIO(int pin, int value);
// Closes a line's cached value file and unexports it.
GVN_API void GvnRemoveGPIO(int pin);
// Releases every header line 1–50 that has a cached value file.
GVN_API void GvnShutdown(void);

// --- Why a line operation failed --------------------------------------------

// GvnAddGPIO, GvnAddGPIOOutput, GvnWriteGPIO, GvnReadGPIO and
// GvnWriteGPIOEdge each leave the reason of their kernel call that failed
// (also where their result does not show it), or none when every call went
// through. The reason stays until the next of them; like errno, it is the
// calling thread's own (an edge callback may read lines on its watcher's
// thread).

// The error number of that call (errno's), with *path (when path is not
// null) the file it was on: /sys/class/gpio/export, a line's attribute
// file, /dev/gpiochipN ("/dev/gpiochip*" with ENODEV when no chip is the
// line's controller). 0, with *path "", when there is no reason.
GVN_API int GvnGetGPIOError(const char** path);
// The same as one line's text, without a newline: "PATH: REASON" (the
// system's message); where the user was refused a file, followed by what
// to do: " (join the group gpio)", the group the package's udev rules give
// the files, or for a line's own files, which udev gives the group only a
// moment after the export, " (udev gives a line's files to the group gpio
// a moment after its export: try again)". "" when there is no reason.
GVN_API const char* GvnGetGPIOErrorText(void);

// --- Input lines and edges -------------------------------------------------

// A line must have been exported as input (GvnAddGPIO direction 1 or 2)
// before it is read or given an edge. Its value file is opened on first use
// and cached with the output lines' (so a line first written cannot be read,
// and one first read cannot be written, until it is released). On the
// character device the line's request serves both, and a line this program
// has not requested cannot be read.

// Reads a line: 1 high, 0 low, -1 refused (no board, pin < 0, pin beyond the
// pin count, pin 50 without IR line) or failed ("Error reading from GPIO N"
// on standard error).
GVN_API int GvnReadGPIO(int pin);
// The on-board button (pin 0): 0 when no board is identified, else as
// GvnReadGPIO(0).
GVN_API int GvnReadButton(void);
// Chooses the edge a line reports: 0 falling, 1 rising, 2 both, 3 none.
// Returns 1 when written (write failures are ignored), 0 when refused.
GVN_API int GvnWriteGPIOEdge(int pin, int edge);

// --- Board queries --------------------------------------------------------

// The board's table name exactly as /run/machine.id holds it (trailing
// newline included), or "Unknown" when no board is identified.
GVN_API const char* GvnGetBoardName(void);
// Header pin count; 0 when no board is identified.
GVN_API int GvnPinCount(void);
// 1 when the board has an infrared receiver line (pin 50), else 0.
GVN_API int GvnHasIR(void);
// 1 when the board has an on-board button (pin 0), else 0.
GVN_API int GvnHasButton(void);
// The kernel's GPIO number of a pin (0 the button, 50 the IR line) on the
// identified board, after the kernel's numbering: -1 for a pin without a
// GPIO, or when no board is identified.
GVN_API int GvnGetGPIONumber(int pin);
// A line as sysfs shows it, without exporting or caching anything: 1 when
// exported, with *direction 0 output or 1 input and *value 0, 1 or -1 (not
// readable); 0 when not exported, or for a pin without a GPIO. On the
// character device: 1 when any program holds the line, its value only
// where the request is this program's.
GVN_API int GvnGetGPIOState(int pin, int* direction, int* value);

// --- Edge watchers and IR capture -------------------------------------------

// The caller prepares the line first: exported as input and given an edge.
// Each Add starts a detached thread that waits in poll on the line's value
// file, or on the character device on its request, whose events it reads
// (3 s timeout), and ends at its next wake-up once the slot is empty. IR
// intervals on the character device are the events' kernel timestamps.
// Pins outside 0–50, pins without a GPIO on this board and pin 50 without an
// IR line are refused with 0; so is an Add whose thread cannot be started
// (the slot is then left as it was).
//
// Callbacks run on the watcher's thread. Remove only clears the slot: it
// does not wait for a callback already under way, which may still be
// running (and using its data) after Remove has returned.

// Called with the pin number on each reported edge.
typedef void (*GvnGPIOCallback)(int pin);
// Called with the intervals of one code, in microseconds: entry 0 is the
// time since the previous code's last edge (or since the watcher started),
// each further entry the time between two edges; unused entries are 0. The
// array is valid only during the call.
typedef void (*GvnIRCallback)(int* intervals);

// Watches a line; a second Add for the same pin replaces the callback and
// starts a second watcher, so each edge then calls the new callback twice
// (once on the character device, where both read the one request's events).
// Returns 1 when the watcher was started, 0 when refused.
GVN_API int GvnAddGPIOCallback(int pin, GvnGPIOCallback callback);
// Clears a pin's callback: 1 when one was set, else 0.
GVN_API int GvnRemoveGPIOCallback(int pin);
// Captures the pulse timings on a line (the IR receiver is pin 50). A code
// is delivered after 3 ms without an edge, or as soon as it has 51
// intervals; "Code timeout" is printed on standard output after each 3 s
// without an edge.
GVN_API int GvnAddGPIOIRCallback(int pin, GvnIRCallback callback);
GVN_API int GvnRemoveGPIOIRCallback(int pin);
// The monotonic clock in microseconds within a 10-second window
// (0 … 9,999,999).
GVN_API int64_t getTimeInMicroseconds(void);

// --- SPI ------------------------------------------------------------------

// Opens /dev/spidevBUS.1 in mode 0 at speedHz. Returns a descriptor, or -1
// with errno as the device's open left it: then "Error setting SPI mode",
// "Error setting SPI speed" and "Failed to open the SPI bus" on standard
// error. A device that opens but refuses the mode or the speed (one that is
// no spidev device answers ENOTTY) is closed again: -1 with the refusal's
// errno, after the line of each refused request and "Failed to open the SPI
// bus"; nothing can have been sent on it.
GVN_API int GvnOpenSPI(int bus, int speedHz);
// The same for a spidev device named by its path (/dev/spidev0.0, ...), for
// boards whose header carries another bus or chip select. A null path: -1,
// EINVAL, "Failed to open the SPI bus" and no kernel call.
GVN_API int GvnOpenSPIDevice(const char* path, int speedHz);
// One full-duplex transfer of count bytes each. Return the transfer's
// result: the bytes transferred, or -1.
GVN_API int GvnWriteSPI(int fd, const unsigned char* tx, int count);
GVN_API int GvnReadSPI(int fd, unsigned char* rx, int count);
GVN_API int GvnReadWriteSPI(int fd, const unsigned char* tx, unsigned char* rx, int count);
GVN_API void GvnCloseSPI(int fd);

// --- I2C ------------------------------------------------------------------

// Opens /dev/i2c-BUS and selects the 7-bit device address. Returns a
// descriptor, or -1 with a line on standard error (no descriptor left open).
GVN_API int GvnOpenI2C(int bus, int address);
// Writes the register byte, then reads length bytes from there (two
// transfers). Returns the bytes read or -1, or the register write's result
// when that did not write exactly one byte. A negative length: -1, EINVAL.
GVN_API int GvnReadI2C(int fd, unsigned char reg, unsigned char* buf, int length);
// Sends the register byte and length data bytes (0-2047) as one message.
// Returns the write's result: length + 1, or -1. Other lengths: -1, EINVAL.
GVN_API int GvnWriteI2C(int fd, unsigned char reg, const unsigned char* data, int length);
GVN_API void GvnCloseI2C(int fd);
// Looks for a device at a 7-bit address on /dev/i2c-BUS with a one-byte
// read, which changes no register pointer: 1 when it answered, 0 when
// nothing did, -1 when a kernel driver holds the address, -2 when the bus
// cannot be opened or the address not selected. Prints nothing.
GVN_API int GvnProbeI2C(int bus, int address);

#ifdef __cplusplus
}
#endif
