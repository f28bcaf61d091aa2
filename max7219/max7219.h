// Driver for a daisy chain of MAX7219 LED controllers on SPI, with a GPIO
// line as chip select (the chips' LOAD input), or the SPI controller's own.
//
// Controller 0 is the chip farthest from the data input: the first
// (register, data) pair shifted out ends up there. Arguments documented as
// 8-bit are taken modulo 256. Not thread-safe.
//
// The default wiring: data enters at the right-hand module, so controller j
// is the j-th module from the left; its digit register r (1-8) is row r-1,
// top to bottom; bit 7 is a row's leftmost LED. The LED of controller j,
// register r, bit b is at row r-1, column 8j + 7-b.
//
// Other wirings (maxSetWiring), as changes to that LED's place, in order:
//  1. rotation R (0, 90, 180, 270): each module mounted turned R degrees
//     clockwise; in its block, one quarter turn takes (row y, column x) to
//     (x, 7-y);
//  2. mirror: each block, as mounted, left and right swapped: x to 7-x;
//  3. input on the left: controller j is block N-1-j from the left;
//  4. panel turned 180: block p becomes N-1-p, (y, x) becomes (7-y, 7-x).
// maxSendImage inverts this, so the bitmap reads upright on such a panel.
// docs/wiring.md has the same with examples.
#pragma once

// Fonts for codes 0–127, glyphs as column bytes (bit 0 = top row).
extern const unsigned char ucSmallFont[768];  // 6 columns per glyph
extern const unsigned char ucFont[1024];      // 8 columns per glyph

// The largest chain the 32-byte message buffer holds.
constexpr int kMaxControllers = 16;

// csPin for a chain latched by the SPI controller's own chip select (the
// device's CE line frames each transfer): the driver exports and drives no
// GPIO line.
constexpr unsigned char kMaxSpiChipSelect = 0;

// Identifies the board, opens SPI bus spiBus at 2 MHz, exports csPin as the
// chip select (none for kMaxSpiChipSelect) and sets every controller up
// (powered, 8 rows, intensity 0, decode as given, test off), for the
// default wiring. Returns 0, or -1 with lines on standard error, before
// anything is sent: also when the SPI device refuses mode 0 or the clock,
// and when csPin's GPIO cannot be exported or made an output (the SPI
// device is closed again). A csPin without a GPIO on the identified board
// is no failure: no line is driven, and the chain is framed as for
// kMaxSpiChipSelect (see maxChipSelectIsLine).
int maxInit(unsigned char controllers, unsigned char decode, unsigned char spiBus, unsigned char csPin);
// The same on the spidev device at spiDevice (/dev/spidev1.1 is bus 1's).
int maxInitDevice(unsigned char controllers, unsigned char decode, const char* spiDevice,
                  unsigned char csPin);
// 1 when the last set-up failed opening the SPI device or setting its mode
// or clock (errno then says why), else 0.
int maxInitFailedOnSpi(void);
// After a set-up that succeeded: 1 when a GPIO line frames each transfer,
// 0 when only the SPI device's own chip select does (kMaxSpiChipSelect, or
// a pin without a GPIO on the board).
int maxChipSelectIsLine(void);
// Shuts the chain down, closes SPI and releases the chip-select line.
void maxShutdown(void);

// Sends count bytes as one transfer between chip select low and high (the
// SPI device's own chip select alone where no line frames them).
void maxSendSequence(const unsigned char* bytes, unsigned char count);

// Register broadcasts to every controller.
void maxPowerUp(unsigned char on);
void maxSetIntensity(unsigned char level);
void maxSetSegmentMode(unsigned char on);
void maxSetTestMode(unsigned char on);
void maxSetLimit(unsigned char digits);

// How the modules are wired and mounted (see above); all zero/false is the
// default wiring.
struct MaxWiring {
    int moduleRotation;  // 0, 90, 180 or 270, clockwise
    bool moduleMirror;
    bool inputOnLeft;
    bool panelTurned;  // the whole panel upside down
};
// Sets the wiring maxSendImage draws for, until the next maxInit. Returns 0,
// or -1 for a null wiring or a rotation that is not a quarter turn (the
// wiring then stays as it was).
int maxSetWiring(const MaxWiring* wiring);

// Pushes the leftmost 8·N columns of a text bitmap so they read upright on
// the panel as wired; in the default wiring, byte j of every row goes to
// controller j. Columns past the end of a row (pitch < N) show dark.
void maxSendImage(const unsigned char* bitmap, int pitch);

// Writes up to 8 characters to 7-segment digits in Code B decode mode.
void maxSegmentString(const char* text);

// Renders text into a bitmap of 8 rows of pitch bytes, from column 0. Glyph
// columns past the bitmap's right edge are not drawn.
void maxDrawString(const char* text, unsigned char* bitmap, unsigned char pitch, unsigned char small);

// Rotates every row left by amount columns (right when negative).
void maxScrollBitmap(unsigned char* bitmap, int pitch, int amount);
