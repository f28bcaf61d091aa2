#include "wiring.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "gorvane_header_pins.h"
#include "ledscroll.h"
#include "regular_file.h"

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

// A decimal number from first to last (0 <= first <= last): digits only,
// no sign or blank, as many leading zeros as it likes, its value checked
// however many digits it has.
static bool parseNumber(const char* value, int first, int last, int* out)
{
    if (*value == '\0')
        return false;
    long long number = 0;  // at most 10 * last + 9
    for (const char* c = value; *c != '\0'; c++) {
        if (*c < '0' || *c > '9')
            return false;
        // Past last already: more digits only make it larger.
        if (number <= last)
            number = 10 * number + (*c - '0');
    }
    if (number < first || number > last)
        return false;
    *out = static_cast<int>(number);
    return true;
}

// One of two words, false for the first and true for the second.
static bool parseChoice(const char* value, const char* no, const char* yes, bool* out)
{
    if (strcmp(value, no) == 0)
        *out = false;
    else if (strcmp(value, yes) == 0)
        *out = true;
    else
        return false;
    return true;
}

// Each setter checks and stores one value; on a bad one, why, for the
// caller to report after the key's name.
using Setter = bool (*)(Wiring*, const char*, const char**);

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
    // A "." or ".." component could lead out of /dev/.
    for (const char* part = value + 5; *part != '\0';) {
        const size_t size = strcspn(part, "/");
        if ((size == 1 && part[0] == '.') || (size == 2 && part[0] == '.' && part[1] == '.')) {
            *reason = "has a . or .. component (it must name a device under /dev/ directly)";
            return false;
        }
        part += size;
        part += strspn(part, "/");
    }
    memcpy(wiring->spiDevice, value, length + 1);
    return true;
}

static bool setPin(Wiring* wiring, const char* value, const char** reason)
{
    if (strcmp(value, "spi") == 0) {
        wiring->loadPin = kMaxSpiChipSelect;
        return true;
    }
    int pin;
    if (!parseNumber(value, gvn::kFirstHeaderPin, gvn::kLastHeaderPin, &pin)) {
        static char notAPin[56];
        snprintf(notAPin, sizeof notAPin, "is not a header pin (%d to %d) or spi", gvn::kFirstHeaderPin,
                 gvn::kLastHeaderPin);
        *reason = notAPin;
        return false;
    }
    wiring->loadPin = pin;
    return true;
}

// Module families by the name they are sold under, as the wiring keys.
struct ModuleType {
    const char* name;
    MaxWiring modules;
};
static const ModuleType kModuleTypes[] = {
    // 4-in-1 boards: digit lines are the rows, data in at the right.
    {"fc16", {0, false, false, false}},
    // Single modules side by side, each with its input header on the right.
    {"generic", {90, false, false, false}},
};

static bool setModuleType(Wiring* wiring, const char* value, const char** reason)
{
    for (const ModuleType& type : kModuleTypes) {
        if (strcmp(value, type.name) == 0) {
            wiring->modules = type.modules;
            return true;
        }
    }
    *reason = "is not a known module family (fc16 or generic)";
    return false;
}

static bool setRotation(Wiring* wiring, const char* value, const char** reason)
{
    int degrees;
    if (parseNumber(value, 0, 270, &degrees) && degrees % 90 == 0) {
        wiring->modules.moduleRotation = degrees;
        return true;
    }
    *reason = "is not 0, 90, 180 or 270";
    return false;
}

static bool setMirror(Wiring* wiring, const char* value, const char** reason)
{
    if (parseChoice(value, "no", "yes", &wiring->modules.moduleMirror))
        return true;
    *reason = "is not no or yes";
    return false;
}

static bool setChainInput(Wiring* wiring, const char* value, const char** reason)
{
    if (parseChoice(value, "right", "left", &wiring->modules.inputOnLeft))
        return true;
    *reason = "is not right or left";
    return false;
}

static bool setPanelRotation(Wiring* wiring, const char* value, const char** reason)
{
    int degrees;
    if (parseNumber(value, 0, 180, &degrees) && degrees % 180 == 0) {
        wiring->modules.panelTurned = degrees == 180;
        return true;
    }
    *reason = "is not 0 or 180";
    return false;
}

static bool setIntensity(Wiring* wiring, const char* value, const char** reason)
{
    if (parseNumber(value, 0, 15, &wiring->intensity))
        return true;
    *reason = "is not a number from 0 to 15";
    return false;
}

static bool setStep(Wiring* wiring, const char* value, const char** reason)
{
    if (parseNumber(value, 1, 1000, &wiring->stepMs))
        return true;
    *reason = "is not a number of milliseconds from 1 to 1000";
    return false;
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

// Every key, with its environment twin. Variables are read in this order.
struct Key {
    const char* name;
    const char* variable;
    Setter set;
};
static const Key kKeys[] = {
    {"spi-device", "LEDSCROLL_SPI_DEVICE", setDevice},
    {"cs-pin", "LEDSCROLL_CS_PIN", setPin},
    {"module-type", "LEDSCROLL_MODULE_TYPE", setModuleType},
    {"module-rotation", "LEDSCROLL_MODULE_ROTATION", setRotation},
    {"module-mirror", "LEDSCROLL_MODULE_MIRROR", setMirror},
    {"chain-input", "LEDSCROLL_CHAIN_INPUT", setChainInput},
    {"panel-rotation", "LEDSCROLL_PANEL_ROTATION", setPanelRotation},
    {"intensity", "LEDSCROLL_INTENSITY", setIntensity},
    {"step-ms", "LEDSCROLL_STEP_MS", setStep},
    {"gpio", "LEDSCROLL_GPIO", setGpio},
};

// Reports a bad line of a configuration file by its number, never its text:
// the file may be one that only the program's privileges can read.
__attribute__((format(printf, 3, 4))) static void lineError(const char* path, int number, const char* format,
                                                            ...)
{
    char reason[320];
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
    const char* name = trim(text);
    const char* value = trim(equals + 1);
    for (const Key& key : kKeys) {
        if (strcmp(name, key.name) != 0)
            continue;
        const char* why = nullptr;
        if (!key.set(wiring, value, &why)) {
            lineError(path, number, "%s %s", key.name, why);
            return false;
        }
        return true;
    }
    // The list of keys, from the table: "a, b and c".
    char names[256] = "";
    size_t used = 0;
    const size_t count = sizeof kKeys / sizeof kKeys[0];
    for (size_t i = 0; i < count && used < sizeof names; i++) {
        const int wrote = snprintf(names + used, sizeof names - used, "%s%s",
                                   i == 0 ? "" : (i + 1 == count ? " and " : ", "), kKeys[i].name);
        used += wrote > 0 ? static_cast<size_t>(wrote) : 0;
    }
    lineError(path, number, "unknown key (the keys are %s)", names);
    return false;
}

// The next line of the file's text, from *at up to end, into line without
// its newline; *at moves past it. What follows a `#` is a comment, read past
// whatever its length; the rest may be kMaxLine bytes.
enum class LineRead { kLine, kEnd, kTooLong, kNulByte };
static LineRead takeLine(const char** at, const char* end, char (&line)[kMaxLine + 1])
{
    const char* c = *at;
    if (c == end)
        return LineRead::kEnd;
    size_t length = 0;
    bool comment = false;
    bool tooLong = false;
    bool nul = false;
    for (; c < end && *c != '\n'; c++) {
        if (*c == '\0')
            nul = true;
        if (*c == '#')
            comment = true;
        if (comment)
            continue;
        if (length == kMaxLine)
            tooLong = true;
        else
            line[length++] = *c;
    }
    *at = c < end ? c + 1 : c;
    line[length] = '\0';
    if (nul)
        return LineRead::kNulByte;
    return tooLong ? LineRead::kTooLong : LineRead::kLine;
}

// A path as a message shows it: its control characters written as \xHH, so
// the report stays one line.
static std::string shownPath(const char* path)
{
    std::string shown;
    for (const char* c = path; *c != '\0'; c++) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += *c;
        }
    }
    return shown;
}

// Reads a configuration file over wiring. False after reporting.
static bool readFile(const char* path, bool named, Wiring* wiring)
{
    if (named && *path == '\0') {
        fputs("ledscroll: LEDSCROLL_CONFIG is empty; it must name a configuration file\n", stderr);
        return false;
    }
    const std::string shown = shownPath(path);
    std::string content, why;
    switch (readRegularFile(path, kConfigFileLimit, &content, &why)) {
    case FileRead::Read: break;
    case FileRead::Missing:
    case FileRead::Unreadable:
        if (!named)
            return true;  // no configuration: the defaults
        fprintf(stderr, "ledscroll: LEDSCROLL_CONFIG names %s, which cannot be read: %s\n", shown.c_str(),
                why.c_str());
        return false;
    case FileRead::Refused:
        // A FIFO or a terminal could keep the read waiting for ever, and
        // /dev/zero never ends: refused before a byte is read.
        fprintf(stderr, "ledscroll: %s: %s\n", shown.c_str(), why.c_str());
        return false;
    }

    const char* at = content.data();
    const char* const end = at + content.size();
    // A UTF-8 byte-order mark, as some editors write one, is no text.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        at += 3;
    char line[kMaxLine + 1];
    for (int number = 1;; number++) {
        const LineRead taken = takeLine(&at, end, line);
        if (taken == LineRead::kEnd)
            return true;
        if (taken == LineRead::kTooLong) {
            lineError(shown.c_str(), number, "the line is longer than %d bytes", kMaxLine);
            return false;
        }
        if (taken == LineRead::kNulByte) {
            lineError(shown.c_str(), number, "the line holds a NUL byte");
            return false;
        }
        char* text = trim(line);
        if (*text != '\0' && !applyLine(shown.c_str(), number, text, wiring))
            return false;
    }
}

// secure_getenv: run set-user-ID, set-group-ID or with file capabilities,
// the program takes no setting from the caller's environment, which could
// otherwise name files for it to read or devices for it to write.
static bool readVariable(const Key& key, Wiring* wiring)
{
    const char* value = secure_getenv(key.variable);
    const char* why = nullptr;
    if (value == nullptr || key.set(wiring, value, &why))
        return true;
    // The value as C would write it, so that the report stays one line;
    // a long one is cut.
    static const size_t kShown = 64;
    char shown[4 * kShown + 4];
    size_t used = 0;
    size_t i = 0;
    for (; value[i] != '\0' && i < kShown; i++) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7F)
            used += static_cast<size_t>(snprintf(shown + used, sizeof shown - used, "\\x%02X", c));
        else if (c == '"' || c == '\\')
            used += static_cast<size_t>(snprintf(shown + used, sizeof shown - used, "\\%c", c));
        else
            shown[used++] = static_cast<char>(c);
    }
    if (value[i] != '\0') {
        memcpy(shown + used, "...", 3);
        used += 3;
    }
    shown[used] = '\0';
    fprintf(stderr, "ledscroll: %s \"%s\" %s\n", key.variable, shown, why);
    return false;
}

bool readWiring(Wiring* wiring)
{
    snprintf(wiring->spiDevice, sizeof wiring->spiDevice, "%s", kLedscrollSpiDevice);
    wiring->loadPin = kLedscrollLoadPin;
    wiring->modules = MaxWiring{0, false, false, false};
    wiring->intensity = kLedscrollIntensity;
    wiring->stepMs = kLedscrollStepMs;
    wiring->gpio = -1;
    const char* named = secure_getenv("LEDSCROLL_CONFIG");
    if (!readFile(named != nullptr ? named : kConfigPath, named != nullptr, wiring))
        return false;
    for (const Key& key : kKeys)
        if (!readVariable(key, wiring))
            return false;
    return true;
}
