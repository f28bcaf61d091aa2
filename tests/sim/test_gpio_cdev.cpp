// The GPIO character devices of the virtual board, through the kernel
// calls a program makes: chip and line info, line requests as descriptors
// of their own, values, config, events on the virtual clock, and the
// kernel's errors.
#include <linux/gpio.h>
#include <poll.h>

#include "sim_fixture.h"

namespace {

using sim_test::BoardTest;
using sim_test::Lines;
using sim_test::writeText;

// A request of one line on an open chip: the request's descriptor, or -1
// with errno.
int requestLine(int chip, uint32_t offset, uint64_t flags, const char* consumer = "test")
{
    gpio_v2_line_request r;
    memset(&r, 0, sizeof r);
    r.offsets[0] = offset;
    r.num_lines = 1;
    r.config.flags = flags;
    snprintf(r.consumer, sizeof r.consumer, "%s", consumer);
    if (kernelIoctl(chip, GPIO_V2_GET_LINE_IOCTL, reinterpret_cast<unsigned long>(&r)) != 0)
        return -1;
    return r.fd;
}

int setValue(int request, int value)
{
    gpio_v2_line_values v = {static_cast<uint64_t>(value), 1};
    return kernelIoctl(request, GPIO_V2_LINE_SET_VALUES_IOCTL, reinterpret_cast<unsigned long>(&v));
}

class GpioCdev : public BoardTest {};

// The Banana Pi M2 Zero's controllers at the table's bases: the main pin
// controller, then R_PIO.
TEST_F(GpioCdev, ChipsAndLinesAsTheBoardsControllers)
{
    install(sim::VirtualBoard::make().board("Banana Pi M2 Zero"));
    const struct {
        const char* path;
        const char* label;
        uint32_t lines;
    } chips[] = {{"/dev/gpiochip0", "1c20800.pinctrl", 224}, {"/dev/gpiochip1", "1f02c00.pinctrl", 32}};
    for (const auto& c : chips) {
        const int fd = kernelOpen(c.path, O_RDWR);
        ASSERT_GE(fd, 0) << c.path;
        gpiochip_info info;
        ASSERT_EQ(kernelIoctl(fd, GPIO_GET_CHIPINFO_IOCTL, reinterpret_cast<unsigned long>(&info)), 0);
        EXPECT_STREQ(info.label, c.label);
        EXPECT_EQ(info.lines, c.lines);
        kernelClose(fd);
    }
    errno = 0;
    EXPECT_LT(kernelOpen("/dev/gpiochip2", O_RDWR), 0);
    EXPECT_EQ(errno, ENOENT);
    char names[256];
    const ssize_t used = kernelListDirectory("/dev", names, sizeof names);
    EXPECT_EQ(std::string(names, static_cast<size_t>(used)), std::string("gpiochip0\0gpiochip1\0", 20));
}

TEST_F(GpioCdev, RequestDrivesTheLineAndTheChainLatches)
{
    sim::VirtualBoard& b = install(sim::VirtualBoard::make().board("Raspberry Pi"));
    const int chip = kernelOpen("/dev/gpiochip0", O_RDWR);
    const int line = requestLine(chip, 8, GPIO_V2_LINE_FLAG_OUTPUT, "ledscroll");
    ASSERT_GE(line, 0);
    kernelClose(chip);  // the request lives on without its chip's descriptor
    EXPECT_TRUE(b.requested(8));
    EXPECT_EQ(b.direction(8), "out");
    EXPECT_EQ(setValue(line, 1), 0);
    EXPECT_EQ(b.level(8), 1);
    EXPECT_EQ(b.chain()->latches(), 1u);

    gpio_v2_line_info info;
    memset(&info, 0, sizeof info);
    info.offset = 8;
    const int again = kernelOpen("/dev/gpiochip0", O_RDONLY);
    ASSERT_EQ(kernelIoctl(again, GPIO_V2_GET_LINEINFO_IOCTL, reinterpret_cast<unsigned long>(&info)), 0);
    EXPECT_EQ(info.flags, GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_OUTPUT);
    EXPECT_STREQ(info.consumer, "ledscroll");
    kernelClose(again);

    kernelClose(line);
    EXPECT_FALSE(b.requested(8));
    EXPECT_EQ(traced("ioctl line:"),
              Lines{"ioctl line:gpiochip0:8 GPIO_V2_LINE_SET_VALUES_IOCTL bits=1 mask=1"});
    EXPECT_EQ(
        traced("ioctl /dev/gpiochip0 GPIO_V2_GET_LINE_IOCTL"),
        Lines{"ioctl /dev/gpiochip0 GPIO_V2_GET_LINE_IOCTL offsets=8 flags=OUTPUT consumer=\"ledscroll\""});
}

// The errors of gpiolib: a line is sysfs's or one request's; offsets past
// the chip and flag combinations it refuses; a chip that has gone.
TEST_F(GpioCdev, KernelErrors)
{
    sim::VirtualBoard& b = install(sim::VirtualBoard::make().board("Raspberry Pi"));
    const int chip = kernelOpen("/dev/gpiochip0", O_RDWR);
    ASSERT_EQ(writeText("/sys/class/gpio/export", "17"), 0);
    errno = 0;
    EXPECT_EQ(requestLine(chip, 17, GPIO_V2_LINE_FLAG_INPUT), -1);
    EXPECT_EQ(errno, EBUSY);

    const int held = requestLine(chip, 18, GPIO_V2_LINE_FLAG_INPUT);
    ASSERT_GE(held, 0);
    EXPECT_EQ(requestLine(chip, 18, GPIO_V2_LINE_FLAG_INPUT), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(writeText("/sys/class/gpio/export", "18"), EBUSY);
    EXPECT_EQ(setValue(held, 1), -1);  // an input is not driven
    EXPECT_EQ(errno, EPERM);

    const struct {
        uint32_t offset;
        uint64_t flags;
    } invalid[] = {
        {54, GPIO_V2_LINE_FLAG_INPUT},
        {20, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT},
        {20, GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_EDGE_RISING},
        {20, GPIO_V2_LINE_FLAG_BIAS_PULL_UP},
        {20, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN},
        {20, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OPEN_DRAIN},
    };
    for (const auto& c : invalid) {
        errno = 0;
        EXPECT_EQ(requestLine(chip, c.offset, c.flags), -1) << c.offset << " " << c.flags;
        EXPECT_EQ(errno, EINVAL) << c.offset << " " << c.flags;
    }

    b.removeChip("pinctrl-bcm2835");
    EXPECT_EQ(setValue(held, 0), -1);
    EXPECT_EQ(errno, ENODEV);
    gpiochip_info info;
    EXPECT_EQ(kernelIoctl(chip, GPIO_GET_CHIPINFO_IOCTL, reinterpret_cast<unsigned long>(&info)), -1);
    EXPECT_EQ(errno, ENODEV);
    struct pollfd p = {held, POLLIN, 0};
    EXPECT_EQ(kernelPoll(&p, 1, 0), 1);
    EXPECT_EQ(p.revents, POLLERR | POLLHUP);
    EXPECT_LT(kernelOpen("/dev/gpiochip0", O_RDWR), 0);
    EXPECT_EQ(errno, ENOENT);
    kernelClose(held);
    kernelClose(chip);
}

// Edges queue events stamped with the virtual clock, read whole; the line
// polls readable while any are queued.
TEST_F(GpioCdev, EdgeEventsOnTheVirtualClock)
{
    sim::VirtualBoard& b = install(sim::VirtualBoard::make().board("Raspberry Pi").startTime(2000000));
    const int chip = kernelOpen("/dev/gpiochip0", O_RDWR);
    const int line = requestLine(
        chip, 17, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING);
    kernelClose(chip);
    b.schedule(17, {{2000100, 1}, {2000350, 0}, {2000900, 1}});
    struct pollfd p = {line, POLLIN, 0};
    ASSERT_EQ(kernelPoll(&p, 1, 1), 1);  // the test thread moves the clock while it waits
    EXPECT_EQ(p.revents, POLLIN);
    b.advanceTo(2001000);

    gpio_v2_line_event events[4];
    char small[8];
    EXPECT_EQ(kernelRead(line, small, sizeof small), -1);  // shorter than one event
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(kernelRead(line, events, sizeof events), static_cast<ssize_t>(3 * sizeof events[0]));
    const uint64_t times[3] = {2000100000, 2000350000, 2000900000};
    const uint32_t ids[3] = {GPIO_V2_LINE_EVENT_RISING_EDGE, GPIO_V2_LINE_EVENT_FALLING_EDGE,
                             GPIO_V2_LINE_EVENT_RISING_EDGE};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(events[i].timestamp_ns, times[i]) << i;
        EXPECT_EQ(events[i].id, ids[i]) << i;
        EXPECT_EQ(events[i].offset, 17u);
        EXPECT_EQ(events[i].seqno, static_cast<uint32_t>(i + 1));
    }
    EXPECT_EQ(kernelPoll(&p, 1, 0), 0);
    EXPECT_EQ(traced("read line:gpiochip0:17 \"r"),
              Lines{"read line:gpiochip0:17 \"rising@2000100us#1,falling@2000350us#2,rising@2000900us#3\""});
    kernelClose(line);
}

// However a process ends, the kernel closes its descriptors: a request's
// line is free again, a sysfs export stays (the next run meets EBUSY).
TEST_F(GpioCdev, EndOfProcessFreesRequestsNotExports)
{
    sim::VirtualBoard& b = install(sim::VirtualBoard::make().board("Raspberry Pi"));
    const int chip = kernelOpen("/dev/gpiochip0", O_RDWR);
    ASSERT_GE(requestLine(chip, 8, GPIO_V2_LINE_FLAG_OUTPUT), 0);
    ASSERT_EQ(writeText("/sys/class/gpio/export", "17"), 0);
    b.endProcess();
    EXPECT_EQ(b.openDescriptors(), 0);
    EXPECT_FALSE(b.requested(8));
    EXPECT_TRUE(b.exported(17));

    const int next = kernelOpen("/dev/gpiochip0", O_RDWR);
    EXPECT_GE(requestLine(next, 8, GPIO_V2_LINE_FLAG_OUTPUT), 0);
    EXPECT_EQ(writeText("/sys/class/gpio/export", "17"), EBUSY);
    b.endProcess();
}

// A kernel without the legacy interface has no /sys/class/gpio; the
// character devices are there all the same.
TEST_F(GpioCdev, WithoutSysfsGpio)
{
    install(sim::VirtualBoard::make().board("Raspberry Pi").noSysfsGpio());
    EXPECT_EQ(writeText("/sys/class/gpio/export", "8"), ENOENT);
    char names[256];
    EXPECT_EQ(kernelListDirectory("/sys/class/gpio", names, sizeof names), -1);
    const int chip = kernelOpen("/dev/gpiochip0", O_RDWR);
    EXPECT_GE(requestLine(chip, 8, GPIO_V2_LINE_FLAG_OUTPUT), 0);
    board().endProcess();
}

}  // namespace
