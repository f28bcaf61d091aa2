// sysfs laid out as the kernel lays it out: GPIO's class directory with its
// links into the controllers' device directories, a line's active_low,
// uevent and power/ beside its controls, the errors of making files there;
// and the I2C adapters' names.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>

#include <string>

#include "kernel.h"
#include "sim_fixture.h"

using sim_test::BoardTest;
using sim_test::Lines;
using sim_test::readText;
using sim_test::writeText;

namespace {

// A Raspberry Pi 4 on a kernel of today: table GPIO 8 is line 520.
sim::BoardBuilder pi4()
{
    return sim::VirtualBoard::make().gpiochip("pinctrl-bcm2711", 512, 58).gpiochip("raspberrypi-exp-gpio", 570, 8);
}

const std::string kSoc = "/sys/devices/platform/soc/";

struct Link {
    const char* path;
    int error;           // 0: a link
    const char* target;  // as readlink gives it
};

std::ostream& operator<<(std::ostream& os, const Link& l) { return os << l.path; }

// clang-format off
const Link kLinks[] = {
    {"/sys/class/gpio/gpiochip512",           0, "../../devices/platform/soc/pinctrl-bcm2711/gpio/gpiochip512"},
    {"/sys/class/gpio/gpiochip570",           0, "../../devices/platform/soc/raspberrypi-exp-gpio/gpio/gpiochip570"},
    {"/sys/class/gpio/gpio520",               0, "../../devices/platform/soc/pinctrl-bcm2711/gpiochip0/gpio/gpio520"},
    {"/sys/class/gpio/gpio520/device",        0, "../../../gpiochip0"},
    {"/sys/class/gpio/gpio520/subsystem",     0, "../../../../../../../class/gpio"},
    {"/sys/class/gpio/gpiochip512/device",    0, "../../../pinctrl-bcm2711"},
    {"/sys/class/gpio/gpiochip512/subsystem", 0, "../../../../../../class/gpio"},
    {"/sys/devices/platform/soc/pinctrl-bcm2711/gpiochip0/gpio/gpio520/device", 0, "../../../gpiochip0"},
    {"/sys/class/gpio/gpio520/value",         EINVAL, ""},
    {"/sys/class/gpio/export",                EINVAL, ""},
    {"/sys/class/gpio",                       EINVAL, ""},
    {"/sys/class/gpio/gpio521",               ENOENT, ""},  // not exported
    {"/sys/class/gpio/gpiochip513",           ENOENT, ""},
    {"/sys/class/gpio/gpio520/power/device",  ENOENT, ""},
};
// clang-format on

class ClassLink : public BoardTest, public ::testing::WithParamInterface<Link> {};

TEST_P(ClassLink, LeadsWhereTheKernelsLead)
{
    const Link& l = GetParam();
    install(pi4());
    ASSERT_EQ(writeText("/sys/class/gpio/export", "520"), 0);
    std::string target;
    EXPECT_EQ(board().readLink(l.path, &target), l.error);
    EXPECT_EQ(target, l.target);
    EXPECT_EQ(board().entryKind(l.path), l.error == 0 ? sim::VirtualBoard::kLink
                                         : l.error == ENOENT ? sim::VirtualBoard::kNothing
                                                             : board().entryKind(l.path));
}

INSTANTIATE_TEST_SUITE_P(Paths, ClassLink, ::testing::ValuesIn(kLinks));

// The same attribute by its class path and by its device path: one file,
// traced by the class path.
TEST_F(BoardTest, ALineIsOneFileByEitherPath)
{
    install(pi4());
    const std::string device = kSoc + "pinctrl-bcm2711/gpiochip0/gpio/gpio520/";
    ASSERT_EQ(writeText("/sys/class/gpio/export", "520"), 0);
    EXPECT_EQ(writeText((device + "direction").c_str(), "out"), 0);
    EXPECT_EQ(readText("/sys/class/gpio/gpio520/direction"), "out\n");
    EXPECT_EQ(writeText("/sys/class/gpio/gpio520/device/gpio/gpio520/value", "1"), 0);
    EXPECT_EQ(board().level(520), 1);
    EXPECT_EQ(readText("/sys/class/gpio/gpio520/subsystem/gpiochip512/device/gpio/gpiochip512/label"),
              "pinctrl-bcm2711\n");
    EXPECT_EQ(traced("open "), (Lines{"open /sys/class/gpio/export w", "open /sys/class/gpio/gpio520/direction w",
                                      "open /sys/class/gpio/gpio520/direction r",
                                      "open /sys/class/gpio/gpio520/value w",
                                      "open /sys/class/gpio/gpiochip512/label r"}));
}

// A line outside every controller keeps its directory in the class one.
TEST_F(BoardTest, ALineOfNoControllerHasItsDirectoryInTheClass)
{
    install(sim::VirtualBoard::make());  // no controllers registered
    ASSERT_EQ(writeText("/sys/class/gpio/export", "8"), 0);
    EXPECT_EQ(board().entryKind("/sys/class/gpio/gpio8"), sim::VirtualBoard::kDirectory);
    EXPECT_EQ(board().entryKind("/sys/class/gpio/gpio8/device"), sim::VirtualBoard::kNothing);
    EXPECT_EQ(board().entryKind("/sys/class/gpio/gpio8/subsystem"), sim::VirtualBoard::kLink);
    EXPECT_EQ(readText("/sys/class/gpio/gpio8/subsystem/gpio8/active_low"), "0\n");
    EXPECT_EQ(board().entryKind("/sys/devices/platform/soc"), sim::VirtualBoard::kNothing);
}

struct ActiveLow {
    const char* activeLow;  // written before; "" none
    const char* write;      // to value (after "out"), or to direction
    int level;              // the line's own level after
    const char* value;      // value read after
};

std::ostream& operator<<(std::ostream& os, const ActiveLow& a)
{
    return os << "active_low " << a.activeLow << ", " << a.write;
}

// clang-format off
const ActiveLow kActiveLow[] = {
    {"",    "1",    1, "1\n"},
    {"0",   "1",    1, "1\n"},
    {"1",   "1",    0, "1\n"},
    {"1",   "0",    1, "0\n"},
    {"1\n", "0",    1, "0\n"},
    {"0x1", "1",    0, "1\n"},
    {"7",   "1",    0, "1\n"},
    {"1",   "high", 1, "0\n"},  // direction's levels are the line's own
    {"1",   "low",  0, "1\n"},
    {"0",   "high", 1, "1\n"},
};
// clang-format on

class ActiveLowLine : public BoardTest, public ::testing::WithParamInterface<ActiveLow> {};

TEST_P(ActiveLowLine, InvertsValueBothWays)
{
    const ActiveLow& a = GetParam();
    install(pi4());
    ASSERT_EQ(writeText("/sys/class/gpio/export", "520"), 0);
    if (*a.activeLow) {
        ASSERT_EQ(writeText("/sys/class/gpio/gpio520/active_low", a.activeLow), 0);
    }
    const std::string write = a.write;
    if (write == "high" || write == "low") {
        ASSERT_EQ(writeText("/sys/class/gpio/gpio520/direction", a.write), 0);
    } else {
        ASSERT_EQ(writeText("/sys/class/gpio/gpio520/direction", "out"), 0);
        ASSERT_EQ(writeText("/sys/class/gpio/gpio520/value", a.write), 0);
    }
    EXPECT_EQ(board().level(520), a.level);
    EXPECT_EQ(readText("/sys/class/gpio/gpio520/value"), a.value);
}

INSTANTIATE_TEST_SUITE_P(Writes, ActiveLowLine, ::testing::ValuesIn(kActiveLow));

TEST_F(BoardTest, ActiveLowIsForgottenOnUnexportAndRefusesWhatIsNoNumber)
{
    install(pi4());
    ASSERT_EQ(writeText("/sys/class/gpio/export", "520"), 0);
    EXPECT_EQ(readText("/sys/class/gpio/gpio520/active_low"), "0\n");
    for (const char* bad : {"", "x", "1x", " 1", "1\n\n"})
        EXPECT_EQ(writeText("/sys/class/gpio/gpio520/active_low", bad), EINVAL) << bad;
    ASSERT_EQ(writeText("/sys/class/gpio/gpio520/active_low", "1"), 0);
    EXPECT_EQ(readText("/sys/class/gpio/gpio520/active_low"), "1\n");
    ASSERT_EQ(writeText("/sys/class/gpio/unexport", "520"), 0);
    ASSERT_EQ(writeText("/sys/class/gpio/export", "520"), 0);
    EXPECT_EQ(readText("/sys/class/gpio/gpio520/active_low"), "0\n");
}

// An active-low input's edges are those of its value as read: the line
// falling is a rising edge.
TEST_F(BoardTest, ActiveLowInvertsTheEdges)
{
    install(pi4());
    ASSERT_EQ(writeText("/sys/class/gpio/export", "521"), 0);
    ASSERT_EQ(writeText("/sys/class/gpio/gpio521/active_low", "1"), 0);
    ASSERT_EQ(writeText("/sys/class/gpio/gpio521/edge", "rising"), 0);
    struct pollfd p = {kernelOpen("/sys/class/gpio/gpio521/value", O_RDONLY), POLLPRI, 0};
    ASSERT_GE(p.fd, 0);
    char buffer[4];
    ASSERT_EQ(kernelRead(p.fd, buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "1\n");  // the line low
    board().setInput(521, 1);
    EXPECT_EQ(kernelPoll(&p, 1, 0), 0);  // the value fell
    board().setInput(521, 0);
    EXPECT_EQ(kernelPoll(&p, 1, 0), 1);  // the value rose
    kernelClose(p.fd);
}

struct Written {
    const char* path;
    const char* text;
    int error;
    const char* after;  // read back after; null: not read
};

std::ostream& operator<<(std::ostream& os, const Written& w) { return os << w.path << " <- " << w.text; }

// clang-format off
const Written kWritten[] = {
    {"/sys/class/gpio/gpio520/uevent",                  "add",         0,       ""},
    {"/sys/class/gpio/gpio520/uevent",                  "change\n",    0,       ""},
    {"/sys/class/gpio/gpio520/uevent",                  "poke",        EINVAL,  ""},
    {"/sys/class/gpio/gpio520/power/control",           "on",          0,       "on\n"},
    {"/sys/class/gpio/gpio520/power/control",           "auto\n",      0,       "auto\n"},
    {"/sys/class/gpio/gpio520/power/control",           "off",         EINVAL,  "auto\n"},
    {"/sys/class/gpio/gpiochip512/power/control",       "on",          0,       "on\n"},
    {"/sys/class/gpio/gpiochip512/uevent",              "remove",      0,       ""},
    {"/sys/class/gpio/gpio520/power/runtime_status",    "active",      EACCES,  "unsupported\n"},
    {"/sys/class/gpio/gpio520/power/runtime_active_time", "1",         EACCES,  "0\n"},
};
// clang-format on

class WrittenAttribute : public BoardTest, public ::testing::WithParamInterface<Written> {};

TEST_P(WrittenAttribute, AnswersAsSysfs)
{
    const Written& w = GetParam();
    install(pi4());
    ASSERT_EQ(writeText("/sys/class/gpio/export", "520"), 0);
    EXPECT_EQ(writeText(w.path, w.text), w.error);
    EXPECT_EQ(readText(w.path), w.after);
}

INSTANTIATE_TEST_SUITE_P(Attributes, WrittenAttribute, ::testing::ValuesIn(kWritten));

struct Created {
    const char* path;
    int flags;
    int error;
};

std::ostream& operator<<(std::ostream& os, const Created& c) { return os << c.path << " " << c.flags; }

// sysfs makes no files: a name not there in one of its directories is
// refused with EACCES when opened to be created, ENOENT otherwise or where
// no directory is.
const Created kCreated[] = {
    {"/sys/class/gpio/new", O_WRONLY | O_CREAT, EACCES},
    {"/sys/class/gpio/new", O_WRONLY | O_CREAT | O_TRUNC, EACCES},
    {"/sys/class/gpio/gpio520/inverted", O_RDWR | O_CREAT, EACCES},
    {"/sys/class/gpio/gpio520/power/new", O_WRONLY | O_CREAT, EACCES},
    {"/sys/class/gpio/new", O_WRONLY, ENOENT},
    {"/sys/class/gpio/gpio521/value", O_WRONLY | O_CREAT, ENOENT},  // no such directory
};

class CreatedFile : public BoardTest, public ::testing::WithParamInterface<Created> {};

TEST_P(CreatedFile, IsRefused)
{
    const Created& c = GetParam();
    install(pi4());
    ASSERT_EQ(writeText("/sys/class/gpio/export", "520"), 0);
    errno = 0;
    EXPECT_EQ(kernelOpen(c.path, c.flags), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(board().openDescriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, CreatedFile, ::testing::ValuesIn(kCreated));

// The I2C adapters as i2cdetect -l reads them: a name for each bus, read-only.
TEST_F(BoardTest, I2cAdaptersAreNamedInSysfs)
{
    install(sim::VirtualBoard::make().i2cBus(1).i2cBus(4));
    EXPECT_EQ(readText("/sys/class/i2c-dev/i2c-4/name"), "Virtual board I2C adapter\n");
    EXPECT_EQ(readText("/sys/bus/i2c/devices/i2c-1/name"), "Virtual board I2C adapter\n");
    EXPECT_EQ(readText("/sys/class/i2c-dev/i2c-4/dev"), "89:4\n");
    EXPECT_EQ(readText("/sys/class/i2c-dev/i2c-1/uevent"), "MAJOR=89\nMINOR=1\nDEVNAME=i2c-1\n");
    EXPECT_EQ(writeText("/sys/class/i2c-dev/i2c-1/name", "x"), EACCES);
    EXPECT_EQ(readText("/sys/class/i2c-dev/i2c-2/name"), std::nullopt);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(BoardTest, NoI2cAdaptersWithoutBuses)
{
    install(sim::VirtualBoard::make());
    EXPECT_EQ(board().entryKind("/sys/class/i2c-dev"), sim::VirtualBoard::kNothing);
    EXPECT_EQ(board().entryKind("/sys/bus/i2c"), sim::VirtualBoard::kNothing);
}

}  // namespace
