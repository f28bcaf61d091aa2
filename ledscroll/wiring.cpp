#include "wiring.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gorvane_header_pins.h"
#include "ledscroll.h"

static const char kConfigPath[] = "/etc/ledscroll.conf";
static const int kMaxLine = 256;

// Trims blanks from both ends of text, in place.
static char* trim(char* text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    char* end = text + strlen(text);
    while (end > text && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n'))
        *--end = '\0';
    return text;
}

// Checks and stores one value; on a bad one, why, for the caller to report.
static bool setDevice(Wiring* wiring, const char* value, const char** reason)
{
    const size_t length = strlen(value);
    if (strncmp(value, "/dev/", 5) != 0 || length == 5) {
        *reason = "is not a device path under /dev/";
        return false;
    }
    if (length >= sizeof wiring->spiDevice) {
        *reason = "is too long for a device path";
        return false;
    }
    for (const char* c = value; *c != '\0'; c++) {
        if (*c <= ' ' || *c == 0x7F) {
            *reason = "holds a blank or control character";
            return false;
        }
    }
    memcpy(wiring->spiDevice, value, length + 1);
    return true;
}

static bool setPin(Wiring* wiring, const char* value, const char** reason)
{
    char* end;
    errno = 0;
    long pin = strtol(value, &end, 10);
    if (*value < '0' || *value > '9' || *end != '\0' || errno != 0 || pin < gvn::kFirstHeaderPin ||
        pin > gvn::kLastHeaderPin) {
        static char notAPin[40];
        snprintf(notAPin, sizeof notAPin, "is not a header pin (%d to %d)", gvn::kFirstHeaderPin,
                 gvn::kLastHeaderPin);
        *reason = notAPin;
        return false;
    }
    wiring->loadPin = static_cast<int>(pin);
    return true;
}

// The way to the GPIO lines (gorvane.h's GvnSetGPIOInterface).
static bool setGpio(Wiring* wiring, const char* value, const char** reason)
{
    static const char* const kWays[] = {"auto", "sysfs", "cdev"};
    for (int way = 0; way < 3; way++) {
        if (strcmp(value, kWays[way]) == 0) {
            wiring->gpio = way;
            return true;
        }
    }
    *reason = "is not auto, sysfs or cdev";
    return false;
}

// Reports a bad line of a configuration file by its number, never its text:
// the file may be one that only the program's privileges can read.
__attribute__((format(printf, 3, 4))) static void lineError(const char* path, int number, const char* format,
                                                            ...)
{
    char reason[128];
    va_list args;
    va_start(args, format);
    vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    fprintf(stderr, "ledscroll: %s:%d: %s\n", path, number, reason);
}

// Applies one line (comment and blanks already cut away) to wiring. False
// after reporting.
static bool applyLine(const char* path, int number, char* text, Wiring* wiring)
{
    char* equals = strchr(text, '=');
    if (equals == nullptr) {
        lineError(path, number, "expected key = value");
        return false;
    }
    *equals = '\0';
    const char* key = trim(text);
    const char* value = trim(equals + 1);
    bool (*set)(Wiring*, const char*, const char**) = nullptr;
    if (strcmp(key, "spi-device") == 0)
        set = setDevice;
    else if (strcmp(key, "cs-pin") == 0)
        set = setPin;
    else if (strcmp(key, "gpio") == 0)
        set = setGpio;
    if (set == nullptr) {
        lineError(path, number, "unknown key (the keys are spi-device, cs-pin and gpio)");
        return false;
    }
    const char* why = nullptr;
    if (!set(wiring, value, &why)) {
        lineError(path, number, "%s %s", key, why);
        return false;
    }
    return true;
}

// Reads a configuration file over wiring. False after reporting.
static bool readFile(const char* path, bool named, Wiring* wiring)
{
    FILE* file = fopen(path, "re");
    if (file == nullptr) {
        if (!named)
            return true;  // no configuration: the defaults
        fprintf(stderr, "ledscroll: LEDSCROLL_CONFIG names %s, which cannot be read: %s\n", path,
                strerror(errno));
        return false;
    }
    char line[kMaxLine + 2];
    bool ok = true;
    for (int number = 1; ok && fgets(line, sizeof line, file) != nullptr; number++) {
        if (strchr(line, '\n') == nullptr && !feof(file)) {
            lineError(path, number, "the line is longer than %d bytes", kMaxLine);
            ok = false;
            break;
        }
        if (char* comment = strchr(line, '#'))
            *comment = '\0';
        char* text = trim(line);
        if (*text != '\0')
            ok = applyLine(path, number, text, wiring);
    }
    fclose(file);
    return ok;
}

// secure_getenv: run set-user-ID, set-group-ID or with file capabilities,
// the program takes no setting from the caller's environment, which could
// otherwise name files for it to read or devices for it to write.
static bool readVariable(const char* name, bool (*set)(Wiring*, const char*, const char**), Wiring* wiring)
{
    const char* value = secure_getenv(name);
    const char* why = nullptr;
    if (value == nullptr || set(wiring, value, &why))
        return true;
    fprintf(stderr, "ledscroll: %s \"%s\" %s\n", name, value, why);
    return false;
}

bool readWiring(Wiring* wiring)
{
    snprintf(wiring->spiDevice, sizeof wiring->spiDevice, "%s", kLedscrollSpiDevice);
    wiring->loadPin = kLedscrollLoadPin;
    wiring->gpio = -1;
    const char* named = secure_getenv("LEDSCROLL_CONFIG");
    return readFile(named != nullptr ? named : kConfigPath, named != nullptr, wiring) &&
           readVariable("LEDSCROLL_SPI_DEVICE", setDevice, wiring) &&
           readVariable("LEDSCROLL_CS_PIN", setPin, wiring) && readVariable("LEDSCROLL_GPIO", setGpio, wiring);
}
