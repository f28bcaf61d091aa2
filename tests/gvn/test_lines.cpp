// gvn's line commands in-process on the virtual board, where the board's
// state after them can be looked at: what set leaves exported, what get
// releases, and refusals before any kernel call.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "capture.h"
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
    EXPECT_EQ(gvn({"watch", "13", "--count", "000000000000000000000001", "--timeout", "0000000000000000000001"}),
              0)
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
