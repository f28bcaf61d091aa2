// GPIO controllers as today's kernels register them: gpiochipBASE/ with its
// attributes, and the board's lines numbered from the base of the
// controller they belong to instead of by the table.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/spi/spidev.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel.h"
#include "sim_fixture.h"
#include "trace_format.h"

using sim_test::BoardTest;
using sim_test::Lines;
using sim_test::listing;
using sim_test::readText;
using sim_test::writeText;

namespace {

struct Attribute {
    const char* path;
    const char* content;
};

std::ostream& operator<<(std::ostream& os, const Attribute& a) { return os << a.path; }

const Attribute kAttributes[] = {
    {"/sys/class/gpio/gpiochip512/label", "pinctrl-bcm2711\n"},
    {"/sys/class/gpio/gpiochip512/base", "512\n"},
    {"/sys/class/gpio/gpiochip512/ngpio", "58\n"},
    {"/sys/class/gpio/gpiochip0/label", "1f02c00.pinctrl\n"},  // another board's: listed all the same
    {"/sys/class/gpio/gpiochip0/base", "0\n"},
    {"/sys/class/gpio/gpiochip0/ngpio", "32\n"},
};

class ChipAttribute : public BoardTest, public ::testing::WithParamInterface<Attribute> {
protected:
    void SetUp() override
    {
        install(sim::VirtualBoard::make()
                    .gpiochip("pinctrl-bcm2711", 512, 58)
                    .gpiochip("1f02c00.pinctrl", 0, 32));
    }
};

TEST_P(ChipAttribute, ReadsAsSysfsGivesIt)
{
    const Attribute& a = GetParam();
    EXPECT_EQ(readText(a.path), a.content);
    const std::string path = a.path;
    const std::string shown = sim::escapeBytes(a.content, strlen(a.content));
    EXPECT_EQ(board().trace(),
              (Lines{"open " + path + " r", "read " + path + " \"" + shown + "\"", "close " + path}));
}

TEST_P(ChipAttribute, OpeningForWritingIsRefused)
{
    const std::string path = GetParam().path;
    EXPECT_EQ(writeText(path.c_str(), "600"), EACCES);
    EXPECT_EQ(kernelOpen(path.c_str(), O_RDWR), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(board().trace(), (Lines{"open " + path + " w -> EACCES", "open " + path + " rw -> EACCES"}));
    EXPECT_EQ(board().openDescriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Attributes, ChipAttribute, ::testing::ValuesIn(kAttributes));

TEST_F(BoardTest, NothingElseUnderAChipDirectory)
{
    install(sim::VirtualBoard::make().gpiochip("pinctrl-bcm2711", 512, 58));
    for (const char* path : {"/sys/class/gpio/gpiochip512", "/sys/class/gpio/gpiochip512/value",
                             "/sys/class/gpio/gpiochip512/label/x", "/sys/class/gpio/gpiochip513/label",
                             "/sys/class/gpio/gpiochip0512/label", "/sys/class/gpio/gpiochip/label"}) {
        EXPECT_EQ(kernelOpen(path, O_RDONLY), -1) << path;
        EXPECT_EQ(errno, ENOENT) << path;
    }
}

TEST_F(BoardTest, ChipAttributesPollAsKernfsFiles)
{
    install(sim::VirtualBoard::make().gpiochip("pinctrl-bcm2711", 512, 58));
    struct pollfd p = {kernelOpen("/sys/class/gpio/gpiochip512/base", O_RDONLY), POLLPRI, 0};
    ASSERT_GE(p.fd, 0);
    EXPECT_EQ(kernelPoll(&p, 1, 0), 1);  // notified until read
    EXPECT_EQ(p.revents, POLLPRI | POLLERR);
    char buffer[8];
    EXPECT_EQ(kernelRead(p.fd, buffer, sizeof buffer), 4);
    EXPECT_EQ(kernelPoll(&p, 1, 0), 0);
    EXPECT_EQ(kernelClose(p.fd), 0);
}

// One board on one kernel: the controllers it registered, and where the
// board's lines are then.
struct Kernel {
    const char* name;
    const char* board;
    std::vector<sim::GpioChip> chips;
    int loadPin;  // -1: the default
    struct Move {
        int table;   // the table's number
        int kernel;  // the same line on this kernel
    };
    std::vector<Move> moves;
    int loadGpio;
    Lines chipDirs;  // the class directory's gpiochip entries, sorted
};

std::ostream& operator<<(std::ostream& os, const Kernel& k) { return os << k.name; }

// clang-format off
const Kernel kKernels[] = {
    {"NoControllers", "Raspberry Pi", {}, -1, {{8, 8}, {2, 2}}, 8, {}},
    {"RaspberryPi4", "Raspberry Pi", {{"pinctrl-bcm2711", 512, 58}}, -1,
     {{8, 520}, {2, 514}, {27, 539}}, 520, {"gpiochip512"}},
    {"RaspberryPi3", "Raspberry Pi", {{"pinctrl-bcm2835", 512, 54}, {"raspberrypi-exp-gpio", 566, 8}}, -1,
     {{8, 520}, {21, 533}}, 520, {"gpiochip512", "gpiochip566"}},
    {"RaspberryPi5", "Raspberry Pi", {{"gpio-brcmstb@107d508500", 512, 32}, {"pinctrl-rp1", 571, 54}}, -1,
     {{8, 579}, {0, 571}}, 579, {"gpiochip512", "gpiochip571"}},
    // The first chip of a label counts.
    {"LabelTwice", "Raspberry Pi", {{"pinctrl-bcm2711", 600, 58}, {"pinctrl-bcm2711", 512, 58}}, -1,
     {{8, 608}}, 608, {"gpiochip512", "gpiochip600"}},
    {"UnknownLabel", "Raspberry Pi", {{"gpio-mockup-A", 600, 8}}, -1, {{8, 8}}, 8, {"gpiochip600"}},
    {"AnotherBoardsLabel", "Raspberry Pi", {{"1c20800.pinctrl", 512, 224}}, -1, {{8, 8}}, 8, {"gpiochip512"}},
    // A chip the kernel refuses is not there, and moves nothing.
    {"OverlapLeftOut", "Raspberry Pi", {{"gpio-mockup-A", 500, 20}, {"pinctrl-bcm2711", 512, 58}}, -1,
     {{8, 8}}, 8, {"gpiochip500"}},
    {"NoLinesLeftOut", "Raspberry Pi", {{"pinctrl-bcm2711", 512, 0}}, -1, {{8, 8}}, 8, {}},
    {"PastTheLargestNumberLeftOut", "Raspberry Pi", {{"pinctrl-bcm2711", INT_MAX, 58}}, -1, {{8, 8}}, 8, {}},
    // Allwinner H3: the main controller and R_PIO, each at a base of its own;
    // the button (355) and the IR line (363) are R_PIO's.
    {"NanoPiDuo", "NanoPi Duo", {{"1c20800.pinctrl", 512, 224}, {"1f02c00.pinctrl", 736, 32}}, 12,
     {{355, 739}, {363, 747}, {5, 517}, {203, 715}}, 715, {"gpiochip512", "gpiochip736"}},
    {"NanoPiDuoMainOnly", "NanoPi Duo", {{"1c20800.pinctrl", 512, 224}}, 12,
     {{355, 355}, {203, 715}}, 715, {"gpiochip512"}},
    {"NanoPiDuoRPioOnly", "NanoPi Duo", {{"1f02c00.pinctrl", 800, 32}}, 12,
     {{355, 803}, {203, 203}}, 203, {"gpiochip800"}},
    // Allwinner H616.
    {"OrangePiZero2", "Orange Pi Zero 2", {{"300b000.pinctrl", 512, 288}, {"7022000.pinctrl", 800, 32}}, -1,
     {{363, 811}, {233, 745}, {229, 741}}, 745, {"gpiochip512", "gpiochip800"}},
    // Rockchip RK3399: a controller a bank.
    {"NanoPiM4", "NanoPi M4", {{"gpio1", 544, 32}, {"gpio4", 640, 32}}, 26,
     {{149, 661}, {32, 544}, {145, 657}, {56, 568}}, 661, {"gpiochip544", "gpiochip640"}},
    // The boards whose numbers the library takes as they are: their pins
    // are wired to their controllers' lines all the same, wherever the
    // kernel numbers them (the library's character device finds them there
    // by label). NanoPi 2: pin 24 is gpioc's line 30, the button gpioa's 0.
    {"NanoPi2", "NanoPi 2", {{"gpioc", 576, 32}}, -1, {{94, 606}, {75, 587}, {0, 0}}, 606, {"gpiochip576"}},
    {"NanoPi2AllBanks", "NanoPi 2",
     {{"gpioa", 512, 32}, {"gpiob", 544, 32}, {"gpioc", 576, 32}, {"gpiod", 608, 32}, {"gpioe", 640, 32},
      {"gpioalv", 672, 6}},
     -1, {{94, 606}, {0, 512}, {99, 611}, {163, 675}}, 606,
     {"gpiochip512", "gpiochip544", "gpiochip576", "gpiochip608", "gpiochip640", "gpiochip672"}},
    // Le potato: pin 24 is line 88 of the peripheral banks, the IR line 7
    // of the always-on bank.
    {"LePotato", "Le potato", {{"aobus-banks", 512, 11}, {"periphs-banks", 523, 100}}, -1,
     {{99, 611}, {7, 519}, {5, 517}}, 611, {"gpiochip512", "gpiochip523"}},
    {"NanopiK2", "Nanopi K2", {{"periphs-banks", 300, 256}}, -1, {{219, 519}, {3, 303}}, 519, {"gpiochip300"}},
    // A chip of the label without the line: the table's number.
    {"ShortChip", "NanoPi 2", {{"gpioc", 576, 16}}, -1, {{94, 94}, {75, 587}}, 94, {"gpiochip576"}},
};
// clang-format on

class Renumbering : public BoardTest, public ::testing::WithParamInterface<Kernel> {
protected:
    void SetUp() override
    {
        const Kernel& k = GetParam();
        sim::BoardBuilder builder = sim::VirtualBoard::make().board(k.board).modules(1);
        for (const sim::GpioChip& chip : k.chips)
            builder.gpiochip(chip.label, chip.base, chip.ngpio);
        if (k.loadPin >= 0)
            builder.loadPin(k.loadPin);
        install(std::move(builder));
    }
};

TEST_P(Renumbering, LinesAreWhereTheirControllerIs)
{
    const Kernel& k = GetParam();
    for (const Kernel::Move& m : k.moves) {
        const std::string table = std::to_string(m.table);
        const std::string kernel = std::to_string(m.kernel);
        if (m.table != m.kernel) {
            EXPECT_EQ(writeText("/sys/class/gpio/export", table.c_str()), EINVAL) << m.table;
            EXPECT_FALSE(board().exported(m.table)) << m.table;
        }
        EXPECT_EQ(writeText("/sys/class/gpio/export", kernel.c_str()), 0) << m.kernel;
        EXPECT_TRUE(board().exported(m.kernel)) << m.kernel;
        const std::string direction = "/sys/class/gpio/gpio" + kernel + "/direction";
        EXPECT_EQ(writeText(direction.c_str(), "high"), 0) << m.kernel;
        EXPECT_EQ(board().direction(m.kernel), "out") << m.kernel;
        EXPECT_EQ(board().level(m.kernel), 1) << m.kernel;
    }
    Lines chips;
    for (const std::string& name : listing("/sys/class/gpio").names) {
        if (name.compare(0, 8, "gpiochip") == 0)
            chips.push_back(name);
    }
    std::sort(chips.begin(), chips.end());
    EXPECT_EQ(chips, k.chipDirs);
}

TEST_P(Renumbering, TheChainLatchesOnItsLoadLine)
{
    const Kernel& k = GetParam();
    EXPECT_EQ(board().loadGPIO(), k.loadGpio);
    int spi = kernelOpen(sim_test::kDefaultSpidev, O_RDWR);
    ASSERT_GE(spi, 0);
    const uint8_t word[] = {0x0F, 0x01};  // display test on
    EXPECT_EQ(kernelWrite(spi, word, sizeof word), 2);
    EXPECT_EQ(kernelClose(spi), 0);
    const std::string load = std::to_string(k.loadGpio);
    ASSERT_EQ(writeText("/sys/class/gpio/export", load.c_str()), 0);
    ASSERT_EQ(writeText(("/sys/class/gpio/gpio" + load + "/direction").c_str(), "high"), 0);
    EXPECT_EQ(board().chain()->latches(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kernels, Renumbering, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<Kernel>& info) { return info.param.name; });

TEST_F(BoardTest, InputsAreDrivenByTheKernelsNumbers)
{
    install(sim::VirtualBoard::make()
                .board("NanoPi Duo")
                .gpiochip("1c20800.pinctrl", 512, 224)
                .gpiochip("1f02c00.pinctrl", 736, 32));
    ASSERT_EQ(writeText("/sys/class/gpio/export", "739"), 0);  // the button
    ASSERT_EQ(writeText("/sys/class/gpio/gpio739/edge", "falling"), 0);
    struct pollfd p = {kernelOpen("/sys/class/gpio/gpio739/value", O_RDONLY), POLLPRI, 0};
    ASSERT_GE(p.fd, 0);
    EXPECT_EQ(readText("/sys/class/gpio/gpio739/value"), "0\n");
    char buffer[4];
    EXPECT_EQ(kernelRead(p.fd, buffer, sizeof buffer), 2);
    board().setInput(739, 1);
    board().setInput(739, 0);
    EXPECT_EQ(kernelPoll(&p, 1, 0), 1);
    EXPECT_EQ(p.revents, POLLPRI | POLLERR);
    EXPECT_EQ(board().level(739), 0);
    EXPECT_EQ(kernelClose(p.fd), 0);
}

}  // namespace
