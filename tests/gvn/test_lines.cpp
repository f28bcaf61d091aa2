// gvn's line commands in-process on the virtual board, where the board's
// state after them can be looked at: what set leaves exported, what get
// releases, and refusals before any kernel call.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>

#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "capture.h"
#include "fault_plan.h"
#include "gorvane.h"
#include "gvn.h"
#include "kernel.h"

namespace {

using Lines = std::vector<std::string>;

class GvnLines : public test::BoardTest {
protected:
    // Runs gvn with these arguments; its output in out_.
    int gvn(std::vector<std::string> args)
    {
        args.insert(args.begin(), "gvn");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int status = -1;
        out_ = test::capture([&] { status = tool::gvnMain(static_cast<int>(args.size()), argv.data()); });
        return status;
    }
    test::Output out_;
};

TEST_F(GvnLines, SetLeavesLinesExportedAtTheirLevelUnlessReleased)
{
    sim::VirtualBoard& b = install(sim::VirtualBoard::make().board("Raspberry Pi"));
    EXPECT_EQ(gvn({"set", "11=1", "12=0"}), 0);
    EXPECT_EQ(out_.out, "");
    EXPECT_TRUE(b.exported(17));
    EXPECT_EQ(b.direction(17), "out");
    EXPECT_EQ(b.level(17), 1);
    EXPECT_TRUE(b.exported(18));
    EXPECT_EQ(b.level(18), 0);

    EXPECT_EQ(gvn({"set", "--release", "11=0"}), 0);
    EXPECT_FALSE(b.exported(17));
    EXPECT_EQ(b.level(17), 0);
}

TEST_F(GvnLines, GetReleasesOnlyWhatItExported)
{
    sim::VirtualBoard& b = install(sim::VirtualBoard::make().board("Raspberry Pi"));
    b.setInput(27, 1);  // pin 13
    b.setInput(22, 1);  // pin 15, exported by another program
    const int fd = kernelOpen("/sys/class/gpio/export", O_WRONLY);
    ASSERT_EQ(kernelWrite(fd, "22", 2), 2);
    kernelClose(fd);

    EXPECT_EQ(gvn({"get", "13", "15", "16"}), 0);
    EXPECT_EQ(out_.out, "13=1\n15=1\n16=0\n");
    EXPECT_FALSE(b.exported(27));
    EXPECT_TRUE(b.exported(22));
    EXPECT_FALSE(b.exported(23));
    EXPECT_EQ(traced("write /sys/class/gpio/unexport"),
              (Lines{"write /sys/class/gpio/unexport \"27\"", "write /sys/class/gpio/unexport \"23\""}));
}

TEST_F(GvnLines, InfoShowsExportedLinesState)
{
    install(sim::VirtualBoard::make().board("Banana Pi M2 Zero"));
    ASSERT_EQ(gvn({"set", "7=1"}), 0);
    ASSERT_EQ(gvn({"info"}), 0);
    // The button line was exported by gvn's own identification only.
    EXPECT_NE(out_.out.find("button: pin 0, GPIO 355\n"), std::string::npos) << out_.out;
    EXPECT_NE(out_.out.find("\n   7      6  out        1\n"), std::string::npos) << out_.out;
    EXPECT_NE(out_.out.find("\n   8     13\n"), std::string::npos) << out_.out;
    EXPECT_NE(out_.out.find("ir: none\n"), std::string::npos) << out_.out;
}

// Writes text to a sysfs file of the board, as another program would.
void writeSysfs(const std::string& path, const std::string& text)
{
    const int fd = kernelOpen(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(kernelWrite(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())) << path;
    kernelClose(fd);
}

// Every line of the board: exported, direction and edge, one line each.
std::string linesState(const sim::VirtualBoard& b)
{
    std::string out;
    for (int pin = 0; pin <= 50; pin++) {
        const int gpio = b.headerGPIO(pin);
        if (gpio < 0)
            continue;
        out += "pin " + std::to_string(pin) + ": " + (b.exported(gpio) ? b.direction(gpio) : "-") + " " +
               b.edge(gpio) + "\n";
    }
    return out;
}

TEST_F(GvnLines, EachCommandLeavesTheLinesAsItFoundThem)
{
    // A board with a button and an IR line; each command runs as a fresh
    // process would, identifying the board itself. Pin 11 is another
    // program's input with an edge, pin 12 its output, the IR line
    // exported with an edge of its own.
    struct Case {
        Lines args;
        std::vector<int> driven;  // what set leaves driven
    };
    const std::vector<Case> cases = {
        {{"info"}, {}},
        {{"get", "11", "13"}, {}},
        {{"get", "0"}, {}},
        {{"watch", "11", "--timeout", "1"}, {}},
        {{"watch", "13", "--edge", "falling", "--timeout", "1"}, {}},
        {{"ir", "--timeout", "1"}, {}},
        {{"set", "--release", "15=1"}, {}},
        {{"set", "15=1", "16=0"}, {15, 16}},
    };
    for (const Case& c : cases) {
        sim::VirtualBoard& b = reinstall(sim::VirtualBoard::make().board("Orange Pi Lite"));
        ASSERT_GE(b.headerGPIO(0), 0);
        ASSERT_GE(b.headerGPIO(50), 0);
        const std::string gpio11 = std::to_string(b.headerGPIO(11));
        const std::string gpio12 = std::to_string(b.headerGPIO(12));
        const std::string gpio50 = std::to_string(b.headerGPIO(50));
        writeSysfs("/sys/class/gpio/export", gpio11);
        writeSysfs("/sys/class/gpio/gpio" + gpio11 + "/edge", "rising");
        writeSysfs("/sys/class/gpio/export", gpio12);
        writeSysfs("/sys/class/gpio/gpio" + gpio12 + "/direction", "high");
        writeSysfs("/sys/class/gpio/export", gpio50);
        writeSysfs("/sys/class/gpio/gpio" + gpio50 + "/edge", "falling");
        std::string expected = linesState(b);
        for (int pin : c.driven) {
            const std::string line = "pin " + std::to_string(pin) + ": ";
            const size_t at = expected.find(line);
            ASSERT_NE(at, std::string::npos);
            expected.replace(at, expected.find('\n', at) - at, line + "out none");
        }

        EXPECT_EQ(gvn(c.args), 0) << c.args[0] << ": " << out_.err;
        EXPECT_EQ(linesState(b), expected) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(b.level(b.headerGPIO(12)), 1) << c.args[0];
        // A watcher ends at its next wake-up, 3 seconds away at the most.
        test::capture([&] { b.advance(3000000); });
        EXPECT_EQ(b.liveThreads(), 0) << c.args[0];
        remove();
    }
}

// The levels the calls of a trace that went through gave GPIO gpio, in
// order: on sysfs, direction's "out" and "low" 0 and "high" 1, and value
// writes (inverted by active_low); on the character device (the line at
// offset gpio of gpiochip0, as on the Raspberry Pi), a request or config
// making it an output its output value (0 without one), and value sets.
std::vector<int> levelsSet(const Lines& trace, int gpio, bool activeLow)
{
    const std::string sysfs = "write /sys/class/gpio/gpio" + std::to_string(gpio) + "/";
    const std::string request =
        "ioctl /dev/gpiochip0 GPIO_V2_GET_LINE_IOCTL offsets=" + std::to_string(gpio) + " ";
    const std::string line = "ioctl line:gpiochip0:" + std::to_string(gpio) + " ";
    auto has = [](const std::string& call, const char* part) { return call.find(part) != std::string::npos; };
    std::vector<int> levels;
    for (const std::string& call : trace) {
        if (has(call, " -> "))
            continue;  // refused: nothing set
        if (test::startsWith(call, sysfs + "direction ")) {
            if (has(call, "\"high"))
                levels.push_back(1);
            else if (has(call, "\"out") || has(call, "\"low"))
                levels.push_back(0);
        } else if (test::startsWith(call, sysfs + "value ")) {
            levels.push_back((has(call, "\"1\"") ? 1 : 0) ^ (activeLow ? 1 : 0));
        } else if ((test::startsWith(call, request) ||
                    (test::startsWith(call, line) && has(call, "SET_CONFIG"))) &&
                   has(call, "OUTPUT")) {
            const size_t value = call.find(" values/1=");
            levels.push_back(value == std::string::npos ? 0 : call[value + 10] - '0');
        } else if (test::startsWith(call, line) && has(call, "SET_VALUES_IOCTL bits=")) {
            levels.push_back(call[call.find("bits=") + 5] - '0');
        }
    }
    return levels;
}

struct FirstLevelCase {
    const char* name;
    int way;
    int value;
    // Before set: "free", "ours" (a set of this process at the other level
    // before), or on sysfs "high", "low" (another program's output at that
    // level), "inverted" (another program's, active_low, already reading
    // as the value asked).
    const char* before;
};

class FirstLevel : public GvnLines, public ::testing::WithParamInterface<FirstLevelCase> {};

// A relay or LED on the line never sees the other level: every call of the
// set that gives the line a level gives it the one asked for.
TEST_P(FirstLevel, SetNeverShowsTheOtherLevel)
{
    const FirstLevelCase& c = GetParam();
    GvnSetGPIOInterface(c.way);
    sim::VirtualBoard& b = install(sim::VirtualBoard::make().board("Raspberry Pi"));
    const std::string before = c.before;
    const bool inverted = before == "inverted";
    const std::string value = std::to_string(c.value), other = std::to_string(1 - c.value);
    if (before == "ours") {
        ASSERT_EQ(gvn({"set", "11=" + other}), 0) << out_.err;
    } else if (before != "free") {
        writeSysfs("/sys/class/gpio/export", "17");
        if (inverted)
            writeSysfs("/sys/class/gpio/gpio17/active_low", "1");
        const bool high = before == "high" || (inverted && c.value == 0);
        writeSysfs("/sys/class/gpio/gpio17/direction", high ? "high" : "low");
    }
    board().clearTrace();

    EXPECT_EQ(gvn({"set", "11=" + value}), 0) << out_.err;
    const int level = c.value ^ (inverted ? 1 : 0);
    const std::vector<int> levels = levelsSet(board().trace(), 17, inverted);
    ASSERT_FALSE(levels.empty());
    for (size_t i = 0; i < levels.size(); i++)
        EXPECT_EQ(levels[i], level) << "level " << i << " set";
    EXPECT_EQ(b.level(17), level);
    EXPECT_EQ(b.direction(17), "out");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FirstLevel,
    ::testing::Values(FirstLevelCase{"SysfsHigh", GVN_GPIO_SYSFS, 1, "free"},
                      FirstLevelCase{"SysfsLow", GVN_GPIO_SYSFS, 0, "free"},
                      FirstLevelCase{"SysfsHighAgain", GVN_GPIO_SYSFS, 1, "ours"},
                      FirstLevelCase{"SysfsOthersHigh", GVN_GPIO_SYSFS, 1, "high"},
                      FirstLevelCase{"SysfsOthersLow", GVN_GPIO_SYSFS, 0, "low"},
                      FirstLevelCase{"SysfsOthersInvertedHigh", GVN_GPIO_SYSFS, 1, "inverted"},
                      FirstLevelCase{"SysfsOthersInvertedLow", GVN_GPIO_SYSFS, 0, "inverted"},
                      FirstLevelCase{"CdevHigh", GVN_GPIO_CDEV, 1, "free"},
                      FirstLevelCase{"CdevLow", GVN_GPIO_CDEV, 0, "free"},
                      FirstLevelCase{"CdevHighAgain", GVN_GPIO_CDEV, 1, "ours"},
                      FirstLevelCase{"CdevLowAgain", GVN_GPIO_CDEV, 0, "ours"}),
    [](const ::testing::TestParamInfo<FirstLevelCase>& info) { return std::string(info.param.name); });

// A refused line or device names the file and the system's reason, and the
// group to join where the user was refused the file.
TEST_F(GvnLines, RefusalsSayWhy)
{
    struct Case {
        int way;
        Lines args;
        std::function<void(sim::FaultPlan&)> fault;
        std::string said;  // the last line of standard error
    };
    const std::string race =
        " (udev gives a line's files to the group gpio a moment after its export: try again)";
    const std::vector<Case> cases = {
        {GVN_GPIO_SYSFS,
         {"set", "11=1"},
         [](sim::FaultPlan& p) { p.failOpen("/sys/class/gpio/export", EACCES); },
         "gvn: pin 11 could not be driven: /sys/class/gpio/export: Permission denied (join the group gpio)"},
        {GVN_GPIO_SYSFS,
         {"set", "11=1"},
         [](sim::FaultPlan& p) { p.failOpen("/sys/class/gpio/export", EPERM); },
         "gvn: pin 11 could not be driven: /sys/class/gpio/export: Operation not permitted (join the group "
         "gpio)"},
        {GVN_GPIO_SYSFS,
         {"set", "11=0"},
         [](sim::FaultPlan& p) { p.failOpen("/sys/class/gpio/gpio17/value", EACCES); },
         "gvn: pin 11 could not be driven: /sys/class/gpio/gpio17/value: Permission denied" + race},
        {GVN_GPIO_CDEV,
         {"set", "11=1"},
         [](sim::FaultPlan& p) { p.failOpen("/dev/gpiochip0", EACCES); },
         "gvn: pin 11 could not be driven: /dev/gpiochip0: Permission denied (join the group gpio)"},
        {GVN_GPIO_CDEV,
         {"set", "11=1"},
         [](sim::FaultPlan& p) { p.fail(sim::Call::Ioctl, 1, EBUSY); },
         "gvn: pin 11 could not be driven: /dev/gpiochip0: Device or resource busy"},
        {GVN_GPIO_SYSFS,
         {"get", "11"},
         [](sim::FaultPlan& p) { p.failOpen("/sys/class/gpio/export", EACCES); },
         "gvn: pin 11 could not be exported: /sys/class/gpio/export: Permission denied (join the group "
         "gpio)"},
        {GVN_GPIO_SYSFS,
         {"get", "11"},
         [](sim::FaultPlan& p) { p.fail(sim::Call::Read, 1, EIO); },
         "gvn: pin 11 could not be read: /sys/class/gpio/gpio17/value: Input/output error"},
        {GVN_GPIO_CDEV,
         {"watch", "11", "--timeout", "1"},
         [](sim::FaultPlan& p) { p.failOpen("/dev/gpiochip0", EPERM); },
         "gvn: pin 11 could not be exported: /dev/gpiochip0: Operation not permitted (join the group gpio)"},
        // A line without an interrupt has no edge file: no edge would come.
        {GVN_GPIO_SYSFS,
         {"watch", "11", "--timeout", "1"},
         [](sim::FaultPlan& p) { p.failOpen("/sys/class/gpio/gpio17/edge", ENOENT); },
         "gvn: pin 11 could not be set up for edges: /sys/class/gpio/gpio17/edge: No such file or directory"},
        {GVN_GPIO_SYSFS,
         {"spi", "1", "0x12"},
         [](sim::FaultPlan& p) { p.failOpen("/dev/spidev1.1", EACCES); },
         "gvn: /dev/spidev1.1 cannot be opened: Permission denied (join the group spi)"},
        {GVN_GPIO_SYSFS,
         {"spi", "1", "0x12"},
         [](sim::FaultPlan& p) { p.failOpen("/dev/spidev1.1", ENOENT); },
         "gvn: /dev/spidev1.1 cannot be opened: No such file or directory"},
    };
    for (const Case& c : cases) {
        reinstall(sim::VirtualBoard::make().board("Raspberry Pi"));
        GvnSetGPIOInterface(c.way);
        sim::FaultPlan plan;
        c.fault(plan);
        EXPECT_EQ(gvn(c.args), 1) << c.said;
        EXPECT_GE(plan.injected(), 1) << c.said;
        const std::string& err = out_.err;
        const size_t last = err.rfind('\n', err.size() >= 2 ? err.size() - 2 : 0);
        EXPECT_EQ(err.substr(last == std::string::npos ? 0 : last + 1), c.said + "\n") << err;
        EXPECT_EQ(err.find("gvn: "), err.rfind("gvn: ")) << "one line of gvn's own: " << err;
        EXPECT_EQ(board().liveThreads(), 0);
    }
}

TEST_F(GvnLines, InfoShowsTheButtonOnlyWhenSomethingElseExportedIt)
{
    sim::VirtualBoard& b = install(sim::VirtualBoard::make().board("Orange Pi Lite"));
    ASSERT_EQ(gvn({"info"}), 0);
    EXPECT_NE(out_.out.find("button: pin 0, GPIO " + std::to_string(b.headerGPIO(0)) + "\n"), std::string::npos)
        << out_.out;
    writeSysfs("/sys/class/gpio/export", std::to_string(b.headerGPIO(0)));
    test::capture([] { GvnInitBoard(""); });  // a new process: nothing identified
    ASSERT_EQ(gvn({"info"}), 0);
    EXPECT_NE(out_.out.find("button: pin 0, GPIO " + std::to_string(b.headerGPIO(0)) + ", in "), std::string::npos)
        << out_.out;
    EXPECT_TRUE(b.exported(b.headerGPIO(0)));
}

TEST_F(GvnLines, BadArgumentsAreRefusedBeforeAnyKernelCall)
{
    install(sim::VirtualBoard::make().i2cDevice(1, 0x48));
    const std::vector<std::pair<Lines, std::string>> cases = {
        {{"get", "51"}, "gvn: bad pin \"51\""},
        {{"get", "eleven"}, "gvn: bad pin \"eleven\""},
        {{"set", "11=2"}, "gvn: bad value \"2\" for pin 11"},
        {{"set", "50=1"}, "gvn: pin 50 is an input line"},
        {{"watch", "11", "--edge", "up"}, "gvn: bad --edge \"up\""},
        {{"watch", "11", "--count"}, "gvn: --count needs a value"},
        {{"ir", "--timeout", "-1"}, "gvn: bad --timeout \"-1\""},
        {{"i2c", "get", "1", "0x78", "0"}, "gvn: bad address \"0x78\""},
        {{"i2c", "get", "1", "0x48", "0", "257"}, "gvn: bad length \"257\""},
        {{"i2c", "get", "1", "0x48", "0x100"}, "gvn: bad register \"0x100\""},
        {{"i2c", "detect", "256"}, "gvn: bad bus \"256\""},
        {{"i2c", "set", "1", "0x48", "0", "0x1ff"}, "gvn: bad byte \"0x1ff\""},
        {{"spi", "1", "256"}, "gvn: bad byte \"256\""},
        {{"spi", "-1", "1"}, "gvn: bad bus \"-1\""},
        // Past the range however long: no wrap to a number that would do.
        {{"get", "000000000000000000000000000051"}, "gvn: bad pin \"000000000000000000000000000051\""},
        {{"get", "18446744073709551627"}, "gvn: bad pin \"18446744073709551627\""},
        {{"set", "11=000000000000000000000002"}, "gvn: bad value \"000000000000000000000002\" for pin 11"},
        {{"watch", "11", "--count", "99999999999999999999"}, "gvn: bad --count \"99999999999999999999\""},
        {{"get", "+11"}, "gvn: bad pin \"+11\""},
        {{"get", " 11"}, "gvn: bad pin \" 11\""},
    };
    for (const auto& [args, error] : cases) {
        board().clearTrace();
        EXPECT_EQ(gvn(args), 2) << args[0] << " " << args[1];
        EXPECT_EQ(out_.err.rfind(error, 0), 0u) << out_.err;
        EXPECT_NE(out_.err.find("usage: gvn "), std::string::npos) << out_.err;
        EXPECT_EQ(board().trace(), Lines{}) << error;
    }
}

TEST_F(GvnLines, NumbersTakeAnyCountOfLeadingZeros)
{
    sim::VirtualBoard& b = install(sim::VirtualBoard::make().board("Raspberry Pi"));
    b.setInput(27, 1);  // pin 13
    EXPECT_EQ(gvn({"set", "00000000000000000000000011=0000000000000000000001"}), 0) << out_.err;
    EXPECT_EQ(b.level(17), 1);
    EXPECT_EQ(gvn({"get", "0x0000000000000000000000000d", "013"}), 0) << out_.err;
    EXPECT_EQ(out_.out, "13=1\n");
    EXPECT_EQ(
        gvn({"watch", "13", "--count", "000000000000000000000001", "--timeout", "0000000000000000000001"}), 0)
        << out_.err;
    test::capture([&] { b.advance(3000000); });  // the watcher's next wake-up ends it
    EXPECT_EQ(b.liveThreads(), 0);
}

// On an adapter without plain I2C transfers (I2C_FUNCS without I2C_FUNC_I2C,
// as i2c-stub) every i2c command goes by SMBus calls; --verbose says so.
TEST_F(GvnLines, I2cOnAnSmbusOnlyAdapterUsesSmbusCalls)
{
    install(sim::VirtualBoard::make().i2cDevice(1, 0x48, {0x11, 0x22, 0x33}).i2cBusy(1, 0x50).i2cSmbusOnly(1));
    EXPECT_EQ(gvn({"i2c", "--verbose", "get", "1", "0x48", "0x01", "2"}), 0) << out_.err;
    EXPECT_EQ(out_.out, "0x22 0x33\n");
    EXPECT_EQ(out_.err, "gvn: i2c bus 1 takes SMBus calls only: using them\n");
    EXPECT_EQ(board().i2cRegisters(1, 0x48)[1], 0x22);

    EXPECT_EQ(gvn({"i2c", "set", "1", "0x48", "0x10", "0xab", "0xcd"}), 0) << out_.err;
    EXPECT_EQ(out_.err, "");
    EXPECT_EQ(board().i2cRegisters(1, 0x48)[0x10], 0xab);
    EXPECT_EQ(board().i2cRegisters(1, 0x48)[0x11], 0xcd);
    EXPECT_EQ(gvn({"i2c", "set", "1", "0x48", "0x20", "0x5a"}), 0) << out_.err;
    EXPECT_EQ(board().i2cRegisters(1, 0x48)[0x20], 0x5a);

    EXPECT_EQ(gvn({"i2c", "dump", "1", "0x48"}), 0) << out_.err;
    EXPECT_NE(out_.out.find("\n00: 11 22 33 00"), std::string::npos) << out_.out;
    EXPECT_NE(out_.out.find("\n10: ab cd 00"), std::string::npos) << out_.out;

    EXPECT_EQ(gvn({"i2c", "detect", "1"}), 0) << out_.err;
    EXPECT_NE(out_.out.find("\n40: -- -- -- -- -- -- -- -- 48 --"), std::string::npos) << out_.out;
    EXPECT_NE(out_.out.find("\n50: UU --"), std::string::npos) << out_.out;

    // Nothing answers at 0x49: refused as on an adapter with plain transfers.
    EXPECT_EQ(gvn({"i2c", "get", "1", "0x49", "0x00"}), 1);
    for (const std::string& line : board().trace())
        EXPECT_EQ(line.find("I2C_RDWR"), std::string::npos) << line;
}

}  // namespace
