// Driver for a daisy chain of MAX7219 LED controllers on SPI, with a GPIO
// line as chip select (the chips' LOAD input).
//
// Controller 0 is the chip farthest from the data input: the first
// (register, data) pair shifted out ends up there. Arguments documented as
// 8-bit are taken modulo 256. Not thread-safe.
#pragma once

// Fonts for codes 0–127, glyphs as column bytes (bit 0 = top row).
extern const unsigned char ucSmallFont[768];  // 6 columns per glyph
extern const unsigned char ucFont[1024];      // 8 columns per glyph

// The largest chain the 32-byte message buffer holds.
constexpr int kMaxControllers = 16;

// Identifies the board, opens SPI bus spiBus at 2 MHz, exports csPin as the
// chip select and sets every controller up (powered, 8 rows, intensity 0,
// decode as given, test off). Returns 0, or -1 with lines on standard error;
// also when csPin's GPIO cannot be exported or made an output, and then
// before anything is sent (the SPI device is closed again).
int maxInit(unsigned char controllers, unsigned char decode, unsigned char spiBus, unsigned char csPin);
// The same on the spidev device at spiDevice (/dev/spidev1.1 is bus 1's).
int maxInitDevice(unsigned char controllers, unsigned char decode, const char* spiDevice,
                  unsigned char csPin);
// Shuts the chain down, closes SPI and releases the chip-select line.
void maxShutdown(void);

// Sends count bytes as one transfer between chip select low and high.
void maxSendSequence(const unsigned char* bytes, unsigned char count);

// Register broadcasts to every controller.
void maxPowerUp(unsigned char on);
void maxSetIntensity(unsigned char level);
void maxSetSegmentMode(unsigned char on);
void maxSetTestMode(unsigned char on);
void maxSetLimit(unsigned char digits);

// Pushes the leftmost 8·N columns of a text bitmap: byte j of every row to
// controller j. Columns past the end of a row (pitch < N) show dark.
void maxSendImage(const unsigned char* bitmap, int pitch);

// Writes up to 8 characters to 7-segment digits in Code B decode mode.
void maxSegmentString(const char* text);

// Renders text into a bitmap of 8 rows of pitch bytes, from column 0. Glyph
// columns past the bitmap's right edge are not drawn.
void maxDrawString(const char* text, unsigned char* bitmap, unsigned char pitch, unsigned char small);

// Rotates every row left by amount columns (right when negative).
void maxScrollBitmap(unsigned char* bitmap, int pitch, int amount);
