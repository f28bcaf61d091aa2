// GPIO lines through the character device (/dev/gpiochipN, uAPI v2): the
// chip found by its controller's label, one line request per pin, held in
// the pin's handle slot, with values, config and edge events on it.
#include <errno.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gorvane_internal.h"
#include "kernel.h"

namespace gvn {

// The chip number of each controller of the identified board's set: -1
// while not looked for.
static int iChipNumbers[kMaxControllers];
// What each pin's request asked for, for the config changes that follow,
// and the chip number it was made on, for the reasons of its failures.
static uint64_t iPinFlags[kMaxPin + 1];
static int iPinChips[kMaxPin + 1];

void forgetChips()
{
    for (int& chip : iChipNumbers)
        chip = -1;
    for (uint64_t& flags : iPinFlags)
        flags = 0;
    for (int& chip : iPinChips)
        chip = -1;
}

// Reads the chip numbers /dev lists, ascending; returns how many.
static int listChips(int (&numbers)[64])
{
    static char names[16384];
    const ssize_t used = kernelListDirectory("/dev", names, sizeof names);
    int count = 0;
    for (ssize_t at = 0; at < used && count < 64; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
        const char* name = names + at;
        if (strncmp(name, "gpiochip", 8) != 0 || name[8] < '0' || name[8] > '9')
            continue;
        char* end;
        const long number = strtol(name + 8, &end, 10);
        if (*end != '\0' || number > 100000)
            continue;
        int i = count++;
        for (; i > 0 && numbers[i - 1] > number; i--)
            numbers[i] = numbers[i - 1];
        numbers[i] = static_cast<int>(number);
    }
    return count;
}

static void chipPath(char (&path)[32], int number) { snprintf(path, sizeof path, "/dev/gpiochip%d", number); }

// The reason of a failed call on a pin's request: its chip's.
static void noteRequestError(int pin, int error)
{
    char path[32];
    chipPath(path, iPinChips[pin]);
    noteLineError(path, error, false);
}

// Opens the chip of controller index controller of the board's set, looking
// it up by its label the first time: a descriptor, or -1 with the reason
// noted. A chip that cannot be opened or asked may be the one: its failure
// is the reason when no other chip is.
static int openChip(int board, int controller)
{
    char path[32];
    if (iChipNumbers[controller] >= 0) {
        chipPath(path, iChipNumbers[controller]);
        const int fd = openFile(path, O_RDWR);
        if (fd < 0)
            noteLineError(path, errno, true);
        return fd;
    }
    const char* label = boardController(board, controller).label;
    int numbers[64];
    const int count = listChips(numbers);
    bool failed = false;
    for (int i = 0; i < count; i++) {
        chipPath(path, numbers[i]);
        const int fd = openFile(path, O_RDWR);
        if (fd < 0) {
            if (!failed)
                noteLineError(path, errno, true);
            failed = true;
            continue;
        }
        gpiochip_info info;
        memset(&info, 0, sizeof info);
        const int asked = kernelIoctl(fd, GPIO_GET_CHIPINFO_IOCTL, reinterpret_cast<unsigned long>(&info));
        if (asked == 0 && strncmp(info.label, label, sizeof info.label) == 0) {
            iChipNumbers[controller] = numbers[i];
            return fd;
        }
        if (asked != 0 && !failed) {
            noteLineError(path, errno, false);
            failed = true;
        }
        kernelClose(fd);
    }
    return -1;
}

// Opens the chip of a pin's line: a descriptor, with the line's offset
// there and its chip number in *number, or -1. A set may list the same
// lines under each label a SoC of the family gives its controller
// (Broadcom's): whichever the kernel has.
static int openLineChip(int board, int pin, int* offset, int* number)
{
    const int gpio = pinToGPIO(board, pin);
    if (gpio < 0)
        return -1;
    const ControllerSet& set = kBoards[board].controllers;
    for (int i = 0; i < set.count; i++) {
        const GpioController& c = set.controllers[i];
        if (gpio < c.legacyBase || gpio >= c.legacyBase + c.lines)
            continue;
        const int chip = openChip(board, i);
        if (chip >= 0) {
            *offset = gpio - c.legacyBase;
            *number = iChipNumbers[i];
            forgetLineError();  // another label's chip may have failed first
            return chip;
        }
    }
    if (iLineError == 0)
        noteLineError("/dev/gpiochip*", ENODEV, false);  // no chip is the controller
    return -1;
}

// The flags of a direction as GvnAddGPIO takes it (0 out, 1 in, 2 in with
// pull-up).
static uint64_t directionFlags(int direction)
{
    if (direction == 0)
        return GPIO_V2_LINE_FLAG_OUTPUT;
    return GPIO_V2_LINE_FLAG_INPUT | (direction == 2 ? GPIO_V2_LINE_FLAG_BIAS_PULL_UP : 0);
}

// A line config of these flags; an output given a value (0 or 1, not -1)
// has it as the config's output value, else the kernel drives it low.
static void lineConfig(gpio_v2_line_config* config, uint64_t flags, int value)
{
    memset(config, 0, sizeof *config);
    config->flags = flags;
    if (value >= 0 && (flags & GPIO_V2_LINE_FLAG_OUTPUT)) {
        config->num_attrs = 1;
        config->attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
        config->attrs[0].attr.values = static_cast<uint64_t>(value);
        config->attrs[0].mask = 1;
    }
}

static int setConfig(int fd, uint64_t flags, int value = -1)
{
    gpio_v2_line_config config;
    lineConfig(&config, flags, value);
    return kernelIoctl(fd, GPIO_V2_LINE_SET_CONFIG_IOCTL, reinterpret_cast<unsigned long>(&config));
}

int cdevAddLine(int board, int pin, int direction, int value)
{
    if (pinToGPIO(board, pin) < 0)
        return 0;
    const uint64_t flags = directionFlags(direction);
    if (iPinHandles[pin] != -1) {
        // Ours already: only its direction changes.
        if (setConfig(iPinHandles[pin], flags, value) != 0) {
            noteRequestError(pin, errno);
            return 0;
        }
        iPinFlags[pin] = flags;
        return 1;
    }
    int offset, number;
    const int chip = openLineChip(board, pin, &offset, &number);
    if (chip < 0)
        return 0;
    gpio_v2_line_request request;
    memset(&request, 0, sizeof request);
    request.offsets[0] = static_cast<uint32_t>(offset);
    request.num_lines = 1;
    lineConfig(&request.config, flags, value);
    snprintf(request.consumer, sizeof request.consumer, "%s", program_invocation_short_name);
    const int result = kernelIoctl(chip, GPIO_V2_GET_LINE_IOCTL, reinterpret_cast<unsigned long>(&request));
    const int error = errno;
    kernelClose(chip);
    iPinChips[pin] = number;
    if (result != 0) {
        noteRequestError(pin, error);
        return 0;
    }
    iPinHandles[pin] = request.fd;
    iPinFlags[pin] = flags;
    return 1;
}

void cdevWrite(int pin, int value)
{
    gpio_v2_line_values values = {static_cast<uint64_t>(value != 0 ? 1 : 0), 1};
    if (kernelIoctl(iPinHandles[pin], GPIO_V2_LINE_SET_VALUES_IOCTL,
                    reinterpret_cast<unsigned long>(&values)) != 0)
        noteRequestError(pin, errno);
}

static int readValue(int fd)
{
    gpio_v2_line_values values = {0, 1};
    if (kernelIoctl(fd, GPIO_V2_LINE_GET_VALUES_IOCTL, reinterpret_cast<unsigned long>(&values)) != 0)
        return -1;
    return static_cast<int>(values.bits & 1);
}

int cdevRead(int pin)
{
    const int value = readValue(iPinHandles[pin]);
    if (value < 0)
        noteRequestError(pin, errno);
    return value;
}

void cdevSetEdge(int pin, int edge)
{
    static const uint64_t kEdgeFlags[4] = {GPIO_V2_LINE_FLAG_EDGE_FALLING, GPIO_V2_LINE_FLAG_EDGE_RISING,
                                           GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING, 0};
    if (iPinHandles[pin] == -1)
        return;
    // Edges are for inputs: the request keeps its bias.
    uint64_t flags = iPinFlags[pin] & ~(GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_EDGE_RISING |
                                        GPIO_V2_LINE_FLAG_EDGE_FALLING);
    flags |= GPIO_V2_LINE_FLAG_INPUT | kEdgeFlags[edge];
    if (setConfig(iPinHandles[pin], flags) == 0)
        iPinFlags[pin] = flags;
    else
        noteRequestError(pin, errno);
}

int cdevLineState(int board, int pin, int* direction, int* value)
{
    const KeptLineError kept;  // a query: the last operation's reason stays
    int offset, number;
    const int chip = openLineChip(board, pin, &offset, &number);
    if (chip < 0)
        return 0;
    gpio_v2_line_info info;
    memset(&info, 0, sizeof info);
    info.offset = static_cast<uint32_t>(offset);
    const int result = kernelIoctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, reinterpret_cast<unsigned long>(&info));
    kernelClose(chip);
    if (result != 0 || !(info.flags & GPIO_V2_LINE_FLAG_USED))
        return 0;
    *direction = (info.flags & GPIO_V2_LINE_FLAG_OUTPUT) ? 0 : 1;
    // Only a request of ours can be read.
    *value = iPinHandles[pin] != -1 ? readValue(iPinHandles[pin]) : -1;
    return 1;
}

}  // namespace gvn
