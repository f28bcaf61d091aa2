// Directory listings (kernelListDirectory): what each modelled directory
// holds, the errors of what is no directory, the names a short buffer
// leaves out, and that a listing is neither traced nor counted.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "fault_plan.h"
#include "kernel.h"
#include "sim_fixture.h"

using sim_test::BoardTest;
using sim_test::Lines;
using sim_test::listing;
using sim_test::writeText;

namespace {

struct Directory {
    const char* path;
    int error;    // 0: a directory
    Lines names;  // sorted
};

std::ostream& operator<<(std::ostream& os, const Directory& d) { return os << d.path; }

// A Raspberry Pi on a kernel of today, with line 520 (table GPIO 8) exported.
// clang-format off
const Directory kDirectories[] = {
    {"/sys/class/gpio",                      0,       {"export", "gpio520", "gpiochip512", "gpiochip570", "unexport"}},
    {"/sys/class/gpio/",                     0,       {"export", "gpio520", "gpiochip512", "gpiochip570", "unexport"}},
    {"/sys/class/gpio/gpiochip512",          0,       {"base", "device", "label", "ngpio", "power", "subsystem", "uevent"}},
    {"/sys/class/gpio/gpiochip570/",         0,       {"base", "device", "label", "ngpio", "power", "subsystem", "uevent"}},
    {"/sys/class/gpio/gpio520",              0,       {"active_low", "device", "direction", "edge", "power", "subsystem", "uevent", "value"}},
    {"/sys/class/gpio/gpio520/power",        0,       {"control", "runtime_active_time", "runtime_status", "runtime_suspended_time"}},
    {"/sys/class/gpio/gpio520/device",       0,       {"gpio"}},
    {"/sys/class/gpio/gpio520/device/gpio",  0,       {"gpio520"}},
    {"/sys/class/gpio/gpio520/subsystem",    0,       {"export", "gpio520", "gpiochip512", "gpiochip570", "unexport"}},
    {"/sys/class/gpio/gpiochip512/device",   0,       {"gpio", "gpiochip0"}},
    {"/sys/class/gpio/gpiochip570/device/gpio", 0,    {"gpiochip570"}},
    {"/sys/devices/platform/soc",            0,       {"pinctrl-bcm2711", "raspberrypi-exp-gpio"}},
    {"/sys/devices/platform/soc/raspberrypi-exp-gpio/gpiochip1/gpio", 0, {}},
    {"/sys/devices/platform/soc/pinctrl-bcm2711/gpiochip1", ENOENT, {}},
    {"/sys/class/gpio/gpio521",              ENOENT,  {}},  // a line not exported
    {"/sys/class/gpio/gpio8",                ENOENT,  {}},  // the table's number
    {"/sys/class/gpio/gpiochip0",            ENOENT,  {}},
    {"/sys/class/gpio/gpio520/gpio",         ENOENT,  {}},
    {"/sys/class/gpio/gpio520/active_low",   ENOTDIR, {}},
    {"/sys/class/i2c-dev",                   0,       {"i2c-1"}},
    {"/sys/class/i2c-dev/i2c-1",             0,       {"dev", "name", "uevent"}},
    {"/sys/class/i2c-dev/i2c-1/name",        ENOTDIR, {}},
    {"/sys/class/i2c-dev/i2c-2",             ENOENT,  {}},
    {"/sys/bus/i2c",                         0,       {"devices"}},
    {"/sys/bus/i2c/devices",                 0,       {"i2c-1"}},
    {"/sys/bus/i2c/devices/i2c-1",           0,       {"name"}},
    {"/sys/bus/i2c/devices/i2c-1/dev",       ENOENT,  {}},
    {"/sys/class/gpio/export",               ENOTDIR, {}},
    {"/sys/class/gpio/unexport/",            ENOTDIR, {}},
    {"/sys/class/gpio/gpiochip512/label",    ENOTDIR, {}},
    {"/sys/class/gpio/gpio520/value",        ENOTDIR, {}},
    {"/run/machine.id",                      ENOTDIR, {}},
    {"/proc/device-tree/model",              ENOTDIR, {}},
    {"/dev/spidev1.1",                       ENOTDIR, {}},
    {"/dev/i2c-1",                           ENOTDIR, {}},
    {"/dev/i2c-2",                           ENOENT,  {}},
    {"/dev/spidev0.0",                       ENOENT,  {}},
    {"/sys/class/gpiochip512",               ENOENT,  {}},
    {"",                                     ENOENT,  {}},
};
// clang-format on

class DirectoryListing : public BoardTest, public ::testing::WithParamInterface<Directory> {};

TEST_P(DirectoryListing, ListsTheEntriesOfWhatIsThere)
{
    const Directory& d = GetParam();
    install(sim::VirtualBoard::make()
                .gpiochip("pinctrl-bcm2711", 512, 58)
                .gpiochip("raspberrypi-exp-gpio", 570, 8)
                .deviceTreeModel("Raspberry Pi 4 Model B Rev 1.4")
                .i2cBus(1));
    ASSERT_EQ(writeText("/sys/class/gpio/export", "520"), 0);
    errno = 0;
    sim_test::Listing l = listing(d.path);
    std::sort(l.names.begin(), l.names.end());
    EXPECT_EQ(l.error, d.error);
    EXPECT_EQ(l.names, d.names);
}

INSTANTIATE_TEST_SUITE_P(Paths, DirectoryListing, ::testing::ValuesIn(kDirectories));

TEST_F(BoardTest, ClassDirectoryFollowsExportAndUnexport)
{
    install(sim::VirtualBoard::make());  // no controllers: the table's numbers
    EXPECT_EQ(listing("/sys/class/gpio").names, (Lines{"export", "unexport"}));
    ASSERT_EQ(writeText("/sys/class/gpio/export", "8"), 0);
    ASSERT_EQ(writeText("/sys/class/gpio/export", "25"), 0);
    EXPECT_EQ(listing("/sys/class/gpio").names, (Lines{"export", "unexport", "gpio8", "gpio25"}));
    ASSERT_EQ(writeText("/sys/class/gpio/unexport", "8"), 0);
    EXPECT_EQ(listing("/sys/class/gpio").names, (Lines{"export", "unexport", "gpio25"}));
    EXPECT_EQ(listing("/sys/class/gpio/gpio8").error, ENOENT);
}

// Every buffer size from none to the whole listing: the names that fit, in
// turn, whole and NUL-ended; one that does not fit is left out and a
// shorter one after it may still fit, as the real binding fills it.
TEST_F(BoardTest, ShortBufferLeavesOutTheNamesThatDoNotFit)
{
    install(sim::VirtualBoard::make().gpiochip("pinctrl-bcm2711", 512, 58));
    ASSERT_EQ(writeText("/sys/class/gpio/export", "520"), 0);
    const Lines all = listing("/sys/class/gpio").names;
    ASSERT_EQ(all.size(), 4u);
    size_t total = 0;
    for (const std::string& name : all)
        total += name.size() + 1;

    bool skippedThenFitted = false;
    for (size_t size = 0; size <= total; size++) {
        Lines expected;
        size_t used = 0;
        bool skipped = false;
        for (const std::string& name : all) {
            if (name.size() + 1 <= size - used) {
                expected.push_back(name);
                used += name.size() + 1;
                skippedThenFitted = skippedThenFitted || skipped;
            } else {
                skipped = true;
            }
        }
        const sim_test::Listing l = listing("/sys/class/gpio", size);
        EXPECT_EQ(l.error, 0) << size;
        EXPECT_EQ(l.names, expected) << size;
        EXPECT_EQ(l.used, used) << size;
    }
    // Names of different lengths: some size skips a long one for a shorter.
    EXPECT_TRUE(skippedThenFitted);
}

TEST_F(BoardTest, ListingWritesNothingPastWhatItUses)
{
    install(sim::VirtualBoard::make());
    char buffer[16];
    memset(buffer, 'X', sizeof buffer);
    // "export" and its NUL fit in 8 bytes, "unexport" does not.
    EXPECT_EQ(kernelListDirectory("/sys/class/gpio", buffer, 8), 7);
    EXPECT_EQ(std::string(buffer, 7), std::string("export\0", 7));
    EXPECT_EQ(std::string(buffer + 7, 9), "XXXXXXXXX");
    EXPECT_EQ(kernelListDirectory("/sys/class/gpio", nullptr, 0), 0);
}

TEST_F(BoardTest, ListingIsNeitherTracedNorCounted)
{
    install(sim::VirtualBoard::make().gpiochip("pinctrl-bcm2711", 512, 58));
    sim::FaultPlan plan;
    plan.failCall(0, EIO);  // the first call counted
    EXPECT_EQ(listing("/sys/class/gpio").names.size(), 3u);
    EXPECT_EQ(listing("/nowhere").error, ENOENT);
    EXPECT_EQ(listing("/sys/class/gpio/export").error, ENOTDIR);
    EXPECT_EQ(plan.calls(), 0);
    EXPECT_TRUE(board().trace().empty());
    // The plan's first call is still to come.
    EXPECT_EQ(kernelOpen("/run/machine.id", O_RDONLY), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(board().trace(), Lines{"open /run/machine.id r -> EIO"});
}

}  // namespace
