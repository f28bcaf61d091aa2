// The MAX7219 chain: set-up, register broadcasts, image push, 7-segment text.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>

#include "gorvane.h"
#include "max7219.h"
#include "max7219_wiring.h"

static unsigned char iCSPin;
static unsigned char iNumControllers;
static int file_spi = -1;
static bool spiOpenFailed = false;
// Whether a GPIO line frames each transfer; else the SPI device's own chip
// select does.
static bool csLine = false;

// MAX7219 register addresses.
enum : unsigned char {
    kRegDigit0 = 0x01,
    kRegDecode = 0x09,
    kRegIntensity = 0x0A,
    kRegScanLimit = 0x0B,
    kRegShutdown = 0x0C,
    kRegTest = 0x0F,
};

static const unsigned char kCodeBBlank = 0x0F;

// Every fixed line the driver writes to standard error goes through here
// (lines carry their newline; unbuffered stderr writes each in one call).
__attribute__((format(printf, 1, 2))) static void report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

void maxSendSequence(const unsigned char* bytes, unsigned char count)
{
    if (!csLine) {
        GvnWriteSPI(file_spi, bytes, count);  // the controller's CE rises after the transfer
        return;
    }
    GvnWriteGPIO(iCSPin, 0);
    GvnWriteSPI(file_spi, bytes, count);
    GvnWriteGPIO(iCSPin, 1);  // rising edge: every chip latches its word
}

// One (reg, data) pair for every controller, as one transfer.
static void broadcast(unsigned char reg, unsigned char data)
{
    unsigned char message[2 * kMaxControllers];
    for (int i = 0; i < iNumControllers; i++) {
        message[2 * i] = reg;
        message[2 * i + 1] = data;
    }
    maxSendSequence(message, static_cast<unsigned char>(2 * iNumControllers));
}

void maxPowerUp(unsigned char on) { broadcast(kRegShutdown, on); }
void maxSetIntensity(unsigned char level) { broadcast(kRegIntensity, level); }
void maxSetSegmentMode(unsigned char on) { broadcast(kRegDecode, on ? 0xFF : 0x00); }
void maxSetTestMode(unsigned char on) { broadcast(kRegTest, on); }
void maxSetLimit(unsigned char digits) { broadcast(kRegScanLimit, static_cast<unsigned char>(digits - 1)); }

static const int kSpeedHz = 2000000;

// Set-up with SPI opened by openSpi once the board is identified.
template <typename OpenSpi>
static int initChain(unsigned char controllers, unsigned char decode, unsigned char csPin, OpenSpi openSpi)
{
    spiOpenFailed = false;
    if (controllers > kMaxControllers) {
        report("Chains of more than %d controllers are not supported\n", kMaxControllers);
        return -1;
    }
    if (GvnInit() == 0) {
        report("Error initializing Gorvane library\n");
        return -1;
    }
    iCSPin = csPin;
    iNumControllers = controllers;
    csLine = false;
    max7219::resetWiring();

    file_spi = openSpi();
    if (file_spi == -1) {
        const int why = errno;
        report("Failed to open the SPI bus\n");
        errno = why;
        spiOpenFailed = true;
        return -1;
    }

    // A pin without a GPIO on this board has no line to drive: the SPI
    // device's own chip select alone frames the transfers, as for
    // kMaxSpiChipSelect (on some boards that pin is that chip select).
    if (iCSPin != kMaxSpiChipSelect && GvnGetGPIONumber(iCSPin) != -1) {
        // A line the kernel will not give would leave the chain latching
        // nothing it is sent.
        if (GvnAddGPIO(iCSPin, 0) == 0) {
            const char* why = GvnGetGPIOErrorText();
            report("Failed to set up the chip-select line%s%s\n", *why ? ": " : "", why);
            GvnCloseSPI(file_spi);
            file_spi = -1;
            return -1;
        }
        csLine = true;
        GvnWriteGPIO(iCSPin, 1);  // chip select idles high
    }

    maxPowerUp(1);
    maxSetLimit(8);
    maxSetIntensity(0);
    maxSetSegmentMode(decode);
    maxSetTestMode(0);
    return 0;
}

int maxInit(unsigned char controllers, unsigned char decode, unsigned char spiBus, unsigned char csPin)
{
    return initChain(controllers, decode, csPin, [spiBus] { return GvnOpenSPI(spiBus, kSpeedHz); });
}

int maxInitDevice(unsigned char controllers, unsigned char decode, const char* spiDevice, unsigned char csPin)
{
    return initChain(controllers, decode, csPin,
                     [spiDevice] { return GvnOpenSPIDevice(spiDevice, kSpeedHz); });
}

int maxInitFailedOnSpi(void) { return spiOpenFailed ? 1 : 0; }

int maxChipSelectIsLine(void) { return csLine ? 1 : 0; }

void maxShutdown(void)
{
    maxPowerUp(0);
    GvnCloseSPI(file_spi);
    file_spi = -1;
    GvnShutdown();
}

// A wiring other than the default: every controller's block turned first.
static void sendWired(const unsigned char* bitmap, int pitch)
{
    const int controllers = iNumControllers;
    unsigned char blocks[kMaxControllers][8];
    max7219::wiredBlocks(bitmap, pitch, controllers, blocks);
    const unsigned char count = static_cast<unsigned char>(2 * controllers);
    unsigned char message[2 * kMaxControllers];
    for (int row = 0; row < 8; row++) {
        for (int j = 0; j < controllers; j++) {
            message[2 * j] = static_cast<unsigned char>(kRegDigit0 + row);
            message[2 * j + 1] = blocks[j][row];
        }
        maxSendSequence(message, count);
    }
}

void maxSendImage(const unsigned char* bitmap, int pitch)
{
    if (!max7219::wiringIsDefault()) {
        sendWired(bitmap, pitch);
        return;
    }
    const int controllers = iNumControllers;
    // Controllers past the end of a shorter row get dark columns.
    const int shown = pitch < controllers ? (pitch > 0 ? pitch : 0) : controllers;
    const unsigned char count = static_cast<unsigned char>(2 * controllers);
    unsigned char message[2 * kMaxControllers] = {};
    for (int row = 0; row < 8; row++) {
        const unsigned char* line = bitmap + row * pitch;
        const unsigned char reg = static_cast<unsigned char>(kRegDigit0 + row);
        for (int j = 0; j < shown; j++) {
            message[2 * j] = reg;
            message[2 * j + 1] = line[j];
        }
        for (int j = shown; j < controllers; j++)
            message[2 * j] = reg;
        maxSendSequence(message, count);
    }
}

void maxSegmentString(const char* text)
{
    int position = 8;  // the leftmost digit
    while (*text != '\0' && position >= 1) {
        unsigned char c = static_cast<unsigned char>(*text++);
        unsigned char data = kCodeBBlank;
        if (c >= '0' && c <= '9') {
            data = c;
            if (*text == '.') {
                data |= 0x80;  // decimal point
                text++;
            }
        }
        unsigned char pair[2] = {static_cast<unsigned char>(position), data};
        maxSendSequence(pair, 2);
        position--;
    }
    for (; position >= 1; position--) {
        unsigned char pair[2] = {static_cast<unsigned char>(position), kCodeBBlank};
        maxSendSequence(pair, 2);
    }
}
