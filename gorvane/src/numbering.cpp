// The kernel's GPIO numbers of the identified board. The table numbers each
// GPIO controller from a fixed base; kernels that number a controller
// dynamically (Raspberry Pi since 6.6, the bases from 512 on) give its lines
// other numbers, found through the controller's label in sysfs.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gorvane_internal.h"
#include "kernel.h"

namespace gvn {

std::atomic<int> iPinGPIO[kMaxPin + 1];

static const char kGpioClass[] = "/sys/class/gpio";

// Reads a chip's sysfs attribute without its trailing newline; false when
// it cannot be read.
static bool readChipAttribute(const char* chip, const char* attribute, char (&text)[64])
{
    char path[128];
    snprintf(path, sizeof path, "%s/%s/%s", kGpioClass, chip, attribute);
    int fd = openFile(path, O_RDONLY);
    if (fd < 0)
        return false;
    ssize_t got = kernelRead(fd, text, sizeof text - 1);
    kernelClose(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    if (text[got - 1] == '\n')
        text[got - 1] = '\0';
    return true;
}

static bool readChipNumber(const char* chip, const char* attribute, int* value)
{
    char text[64];
    if (!readChipAttribute(chip, attribute, text))
        return false;
    char* end;
    long number = strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < 0 || number > 1000000)
        return false;
    *value = static_cast<int>(number);
    return true;
}

// Where the running kernel numbers each controller of the board from: -1
// for a controller that is not found, or not whole.
static void findControllers(int board, int (&bases)[kMaxControllers])
{
    for (int& base : bases)
        base = -1;
    const ControllerSet set = renumberedControllers(board);
    if (set.count == 0)
        return;
    char names[4096];
    ssize_t used = kernelListDirectory(kGpioClass, names, sizeof names);
    for (ssize_t at = 0; at < used; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
        const char* chip = names + at;
        char label[64];
        if (strncmp(chip, "gpiochip", 8) != 0 || !readChipAttribute(chip, "label", label))
            continue;
        for (int i = 0; i < set.count; i++) {
            int base, lines;
            if (bases[i] < 0 && strcmp(label, set.controllers[i].label) == 0 &&
                readChipNumber(chip, "base", &base) && readChipNumber(chip, "ngpio", &lines) &&
                lines >= set.controllers[i].lines)
                bases[i] = base;
        }
    }
}

void resolveNumbering(int board)
{
    int bases[kMaxControllers];
    findControllers(board, bases);
    for (int pin = 0; pin <= kMaxPin; pin++)
        iPinGPIO[pin] = kernelGPIO(board, pinToGPIO(board, pin), bases);
}

}  // namespace gvn
