// Gorvane: the board I/O library of ledscroll.
//
// Identifies the single-board computer from /run/machine.id, maps header pin
// numbers to the kernel's GPIO numbers, drives sysfs GPIO lines and talks to
// spidev SPI and i2c-dev I2C devices. Plain functions over process-wide state; every call to
// the kernel goes through kernel.h.
//
// Pin numbers: 1 … pin count are header pins, 0 is the on-board button,
// 50 is the infrared receiver line. Operations that may refuse return 1 (done)
// or 0 (refused); opens return a descriptor or -1.
//
// Not thread-safe: call it from one thread.
#pragma once

// --- Board identification -------------------------------------------------

// Identifies the board from name, or from /run/machine.id when name is null.
// Lines still cached from an earlier identification are released first.
// Returns 1 when identified, 0 (with a line on standard error) when not.
int GvnInitBoard(const char* name);
int GvnInit(void);

// --- Output lines ---------------------------------------------------------

// Exports a pin's line; direction 0 output, 1 input, 2 input with pull-up.
// Returns 1 when the pin maps to a GPIO on this board, else 0.
int GvnAddGPIO(int pin, int direction);
// Drives an exported output line high (value != 0) or low. Returns 1 when
// accepted, also when the value file could not be opened or written.
int GvnWriteGPIO(int pin, int value);
// Closes a line's cached value file and unexports it.
void GvnRemoveGPIO(int pin);
// Releases every header line 1–50 that has a cached value file.
void GvnShutdown(void);

// --- SPI ------------------------------------------------------------------

// Opens /dev/spidevBUS.1 in mode 0 at speedHz. Returns a descriptor or -1.
int GvnOpenSPI(int bus, int speedHz);
// One full-duplex transfer of count bytes each. Return the transfer's
// result: the bytes transferred, or -1.
int GvnWriteSPI(int fd, const unsigned char* tx, int count);
int GvnReadSPI(int fd, unsigned char* rx, int count);
int GvnReadWriteSPI(int fd, const unsigned char* tx, unsigned char* rx, int count);
void GvnCloseSPI(int fd);

// --- I2C ------------------------------------------------------------------

// Opens /dev/i2c-BUS and selects the 7-bit device address. Returns a
// descriptor, or -1 with a line on standard error (no descriptor left open).
int GvnOpenI2C(int bus, int address);
// Writes the register byte, then reads length bytes from there (two
// transfers). Returns the bytes read or -1, or the register write's result
// when that did not write exactly one byte. A negative length: -1, EINVAL.
int GvnReadI2C(int fd, unsigned char reg, unsigned char* buf, int length);
// Sends the register byte and length data bytes (0-2047) as one message.
// Returns the write's result: length + 1, or -1. Other lengths: -1, EINVAL.
int GvnWriteI2C(int fd, unsigned char reg, const unsigned char* data, int length);
void GvnCloseI2C(int fd);
