// The way to the GPIO lines a cabinet configures: `gpio = auto|sysfs|cdev`
// in the configuration file, LEDSCROLL_GPIO over it; a bad value stops the
// command before any kernel call. Not named, the library's own AUTO.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "board_fixture.h"

namespace {

struct GpioKeyCase {
    const char* name;
    const char* file;      // the configuration file's content, null for none
    const char* variable;  // LEDSCROLL_GPIO, null for unset
    bool noSysfs;          // a kernel without the legacy interface
    const char* way;       // "sysfs" or "cdev" as the run went; null: refused
    const char* error;     // standard error of a refused run (FILE: the file)
};

class GpioKey : public test::BoardTest, public ::testing::WithParamInterface<GpioKeyCase> {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        char pattern[] = "/tmp/ledscroll-gpio.XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        config_ = pattern;
    }
    void TearDown() override
    {
        unsetenv("LEDSCROLL_CONFIG");
        unsetenv("LEDSCROLL_GPIO");
        unlink(config_.c_str());
    }
    std::string config_;
};

TEST_P(GpioKey, ChoosesTheWayOrRefuses)
{
    const GpioKeyCase& c = GetParam();
    if (c.file) {
        FILE* file = fopen(config_.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(c.file, file);
        fclose(file);
        setenv("LEDSCROLL_CONFIG", config_.c_str(), 1);
    }
    if (c.variable)
        setenv("LEDSCROLL_GPIO", c.variable, 1);
    sim::BoardBuilder builder = sim::VirtualBoard::make();
    if (c.noSysfs)
        builder.noSysfsGpio();
    install(std::move(builder));
    const test::CommandRun run = test::runCommand({"HI", "1"});
    if (c.way == nullptr) {
        std::string error = c.error;
        const size_t at = error.find("FILE");
        if (at != std::string::npos)
            error.replace(at, 4, config_);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, error);
        EXPECT_TRUE(board().trace().empty());
        return;
    }
    EXPECT_EQ(run.status, c.noSysfs && std::string(c.way) == "sysfs" ? 1 : 0) << run.err;
    const bool cdev = std::string(c.way) == "cdev";
    EXPECT_EQ(traced("ioctl /dev/gpiochip0 GPIO_V2_GET_LINE_IOCTL").size(), cdev ? 1u : 0u);
    EXPECT_EQ(traced("open /sys/class/gpio/export").empty(), cdev);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sources, GpioKey, ::testing::Values(
    GpioKeyCase{"NotNamed", nullptr, nullptr, false, "sysfs", nullptr},
    GpioKeyCase{"NotNamedWithoutSysfs", nullptr, nullptr, true, "cdev", nullptr},
    GpioKeyCase{"FileCdev", "gpio = cdev\n", nullptr, false, "cdev", nullptr},
    GpioKeyCase{"FileAutoWithoutSysfs", "gpio=auto\n", nullptr, true, "cdev", nullptr},
    // Asked for, sysfs is taken even where it is missing: the chip select
    // cannot be had.
    GpioKeyCase{"FileSysfsWithoutSysfs", "gpio = sysfs\n", nullptr, true, "sysfs", nullptr},
    GpioKeyCase{"VariableOverFile", "gpio = cdev\n", "sysfs", false, "sysfs", nullptr},
    GpioKeyCase{"VariableOnly", nullptr, "cdev", false, "cdev", nullptr},
    GpioKeyCase{"FileBadValue", "cs-pin = 24\ngpio = gpiod\n", nullptr, false, nullptr,
                "ledscroll: FILE:2: gpio is not auto, sysfs or cdev\n"},
    GpioKeyCase{"VariableBadValue", nullptr, "CDEV", false, nullptr,
                "ledscroll: LEDSCROLL_GPIO \"CDEV\" is not auto, sysfs or cdev\n"}),
    [](const ::testing::TestParamInfo<GpioKeyCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
