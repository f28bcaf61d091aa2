// The scroll command: arguments, set-up, the pass loop and shutdown.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ending.h"
#include "gorvane.h"
#include "kernel.h"
#include "ledscroll.h"
#include "max7219.h"
#include "wiring.h"

// The drawing routine takes the bitmap pitch, one byte per character, as
// an 8-bit value.
static const size_t kMaxTextLength = 255;

// PASSES: base 10, optional leading blanks and sign, nothing after the
// digits, within 32 bits. An empty argument counts as 0.
static bool parsePasses(const char* text, int* passes)
{
    errno = 0;
    char* end;
    long long value = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    if (end == text && *text != '\0')
        return false;
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    *passes = static_cast<int>(value);
    return true;
}

// The text of pass number pass: the template with its first %d replaced by
// the pass number and each %% by %. Every other % stays as it stands, so
// the template never acts as a format.
static void formatPassText(const char* templ, int pass, char* out)
{
    bool numbered = false;
    while (*templ != '\0') {
        if (templ[0] == '%' && templ[1] == '%') {
            *out++ = '%';
            templ += 2;
        } else if (templ[0] == '%' && templ[1] == 'd' && !numbered) {
            out += sprintf(out, "%d", pass);
            templ += 2;
            numbered = true;
        } else {
            *out++ = *templ++;
        }
    }
    *out = '\0';
}

// A LOAD pin the board has no GPIO on: the run goes on, framed by the SPI
// device's own chip select alone (which that pin may well be), so a dark
// panel has its explanation.
static void reportNoLoadLine(int pin)
{
    char board[64];
    snprintf(board, sizeof board, "%s", GvnGetBoardName());
    board[strcspn(board, "\n")] = '\0';
    fprintf(stderr,
            "ledscroll: header pin %d has no GPIO on %s: only the SPI device's own chip select frames the "
            "transfers (as with cs-pin = spi)\n",
            pin, board);
}

int ledscrollMain(int argc, char** argv)
{
    if (argc < 2) {
        fputs("Usage: ledscroll TEXT [PASSES] [ARG3] [ARG4]\n", stderr);
        return 2;
    }
    const char* text = argv[1];
    const size_t length = strlen(text);
    if (length > kMaxTextLength) {
        fprintf(stderr, "ledscroll: TEXT is %zu bytes long; at most %zu are supported\n", length,
                kMaxTextLength);
        return 2;
    }

    Wiring wiring;
    if (!readWiring(&wiring))
        return 2;

    // The pass text holds the template with one %d grown to a pass number.
    char* passText = static_cast<char*>(malloc(length + 16));
    unsigned char* bitmap = static_cast<unsigned char*>(calloc(8 * length + 1, 1));
    if (passText == nullptr || bitmap == nullptr) {
        fputs("ledscroll: out of memory\n", stderr);
        free(passText);
        free(bitmap);
        return 1;
    }

    int passes = 2;
    unsigned char modules = 4;
    unsigned char small = 1;
    if (argc > 2) {
        if (parsePasses(argv[2], &passes))
            printf("Loops: %d\n", passes);
        if (argc == 4) {
            printf("bigBoi!\n");
            modules = 8;
        }
        if (argc == 5)
            small = 0;
    }
    printf("Sending %s...\n", text);
    fflush(stdout);

    // Named, the way to the lines is the cabinet's; else the library's own.
    if (wiring.gpio >= 0)
        GvnSetGPIOInterface(wiring.gpio);
    ending::catchSignals();
    int status = 0;
    if (maxInitDevice(modules, 0, wiring.spiDevice, static_cast<unsigned char>(wiring.loadPin)) != 0) {
        const int why = errno;
        // ENOTTY: the device opened, but knows no SPI request.
        if (maxInitFailedOnSpi() && why == ENOTTY)
            fprintf(stderr, "ledscroll: %s: not an SPI device (%s)\n", wiring.spiDevice, strerror(why));
        else if (maxInitFailedOnSpi())
            fprintf(stderr, "ledscroll: %s: %s%s\n", wiring.spiDevice, strerror(why),
                    why == EACCES || why == EPERM ? " (join the group spi)" : "");
        printf("Problem initializing max7219\n");
        status = 1;
    } else {
        if (wiring.loadPin != kMaxSpiChipSelect && !maxChipSelectIsLine())
            reportNoLoadLine(wiring.loadPin);
        maxSetWiring(&wiring.modules);  // the keys' values are checked: it takes them
        maxSetIntensity(static_cast<unsigned char>(wiring.intensity));
        const unsigned int stepMicroseconds = 1000u * static_cast<unsigned int>(wiring.stepMs);
        // An empty text has nothing to scroll: no pass at all, however many
        // are asked for.
        const int pitch = static_cast<int>(length);
        for (int pass = 0; pitch > 0 && pass < passes && !ending::caught(); pass++) {
            formatPassText(text, pass, passText);
            maxDrawString(passText, bitmap, static_cast<unsigned char>(length), small);
            for (int step = 0; step < 8 * pitch && !ending::caught(); step++) {
                maxSendImage(bitmap, pitch);
                maxScrollBitmap(bitmap, pitch, 1);
                kernelUsleep(stepMicroseconds);  // a signal cuts the pause short
            }
        }
        maxShutdown();
    }
    ending::releaseSignals();
    if (ending::caught())
        status = 128 + ending::caught();
    fflush(stdout);
    free(passText);
    free(bitmap);
    return status;
}
