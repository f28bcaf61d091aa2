// ledscroll-sim as a user runs it: options, the trace file, and the
// command's own output and exit status.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <ctype.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

using Result = test::ProgramResult;
using test::slurp;

class SimProgram : public test::ProgramTest {
protected:
    SimProgram() : ProgramTest(LEDSCROLL_SIM) {}

    std::string tracePath() const { return path("trace"); }
    std::vector<std::string> traceLines() const { return test::linesOf(slurp(tracePath())); }
};

TEST_F(SimProgram, TraceBeginsWithTheSetUp)
{
    Result r = run({"--fast", "--no-view", "--trace", tracePath(), "--", "HELLO"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Sending HELLO...\n");
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = traceLines();
    ASSERT_GT(lines.size(), 17u);
    const std::vector<std::string> expected = {
        "open /run/machine.id r",
        "read /run/machine.id \"Raspberry Pi\"",
        "close /run/machine.id",
        "open /dev/spidev1.1 rw",
        "ioctl /dev/spidev1.1 SPI_IOC_WR_MODE 0",
        "ioctl /dev/spidev1.1 SPI_IOC_WR_MAX_SPEED_HZ 2000000",
        "open /sys/class/gpio/export w",
        "write /sys/class/gpio/export \"8\"",
        "close /sys/class/gpio/export",
        "open /sys/class/gpio/gpio8/direction w",
        "write /sys/class/gpio/gpio8/direction \"out\\n\"",
        "close /sys/class/gpio/gpio8/direction",
        "open /sys/class/gpio/gpio8/value w",
        "write /sys/class/gpio/gpio8/value \"1\"",
        "write /sys/class/gpio/gpio8/value \"0\"",
        "spi /dev/spidev1.1 tx=0C010C010C010C01 rx=- speed=2000000 bits=8",
        "write /sys/class/gpio/gpio8/value \"1\"",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 17), expected);
    EXPECT_EQ(lines.back(), "close /sys/class/gpio/unexport");
}

TEST_F(SimProgram, BoardAndMachineIdOptions)
{
    run({"--fast", "--no-view", "--board", "Le potato", "--trace", tracePath(), "HELLO", "0"});
    EXPECT_EQ(traceLines().at(1), "read /run/machine.id \"Le potato\\n\"");
    EXPECT_EQ(traceLines().at(7), "write /sys/class/gpio/export \"99\"");

    Result r = run({"--fast", "--no-view", "--machine-id", "Raspberry Pi 5\\n", "HELLO"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Sending HELLO...\nProblem initializing max7219\n");
    EXPECT_EQ(r.err, "Unrecognized board type, aborting...\nError initializing Gorvane library\n");

    r = run({"--fast", "--no-view", "--machine-id", "Le potato\\x0a", "--board", "Le potato", "HELLO", "0"});
    EXPECT_EQ(r.status, 0);

    r = run({"--fast", "--no-view", "--no-machine-id", "--trace", tracePath(), "HELLO"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(traceLines(), (std::vector<std::string>{"open /run/machine.id r -> ENOENT",
                                                      "open /proc/device-tree/model r -> ENOENT"}));
}

TEST_F(SimProgram, NoSpiGivesTheCommandsOwnFailure)
{
    Result r = run({"--fast", "--no-view", "--no-spi", "HELLO", "3", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Loops: 3\nbigBoi!\nSending HELLO...\nProblem initializing max7219\n");
    EXPECT_EQ(r.err, "Error setting SPI mode\nError setting SPI speed\nFailed to open the SPI bus\n"
                     "Failed to open the SPI bus\nledscroll: /dev/spidev1.1: No such file or directory\n");
}

// The command configured for the SPI device's own chip select, on a chain
// latched by it: no GPIO line at all, the text on the panel.
TEST_F(SimProgram, SpiChipSelectForTheCommandsCsPinSpi)
{
    setenv("LEDSCROLL_CS_PIN", "spi", 1);
    Result r = run({"--fast", "--no-view", "--cs-pin", "spi", "--trace", tracePath(), "--gif", path("gif"), "HI", "1"});
    unsetenv("LEDSCROLL_CS_PIN");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = traceLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("/sys/class/gpio") != std::string::npos; }),
              0);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("spi ", 0) == 0; }),
              6 + 16 * 8 + 1);  // set-up, 16 frames, shutdown
    EXPECT_GT(slurp(path("gif")).size(), 100u);  // frames were latched
}

TEST_F(SimProgram, UsageErrors)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--board", "Commodore 64", "HELLO"},
             {"--board"},
             {"--modules", "0", "HELLO"},
             {"--modules", "4x", "HELLO"},
             {"--machine-id", "bad\\q", "HELLO"},
             {"--colour", "HELLO"},
             {"--dt-model"},
             {"--dt-model", "Raspberry Pi\\x4", "HELLO"},
             {"--gpiochip"},
             {"--gpiochip", "pinctrl-bcm2711:512", "HELLO"},
             {"--gpiochip", "pinctrl-bcm2711", "HELLO"},
             {"--gpiochip", ":512:58", "HELLO"},
             {"--gpiochip", "pinctrl-bcm2711::58", "HELLO"},
             {"--gpiochip", "pinctrl-bcm2711:512:", "HELLO"},
             {"--gpiochip", "pinctrl-bcm2711:-1:58", "HELLO"},
             {"--gpiochip", "pinctrl-bcm2711:+512:58", "HELLO"},
             {"--gpiochip", "pinctrl-bcm2711:0x200:58", "HELLO"},
             {"--gpiochip", "pinctrl-bcm2711: 512:58", "HELLO"},
             {"--gpiochip", "pinctrl-bcm2711:512:0", "HELLO"},
             {"--gpiochip", "pinctrl-bcm2711:512:58x", "HELLO"},
             {"--gpiochip", "pinctrl-bcm2711:1000000000:58", "HELLO"},
             {"--spi-device", "spidev0.0", "HELLO"},
             {"--spi-device", "/dev/", "HELLO"},
             {"--cs-pin", "0", "HELLO"},
             {"--cs-pin", "44", "HELLO"},
             {"--cs-pin", "2x", "HELLO"},
             {"--cs-pin"},
             {"--trace=", "HELLO"},
             {"--no", "HELLO"},  // --no-machine-id, --no-spi or --no-view
             {"--fast=yes", "HELLO"},
             {"--module-rotation", "45", "HELLO"},
             {"--module-rotation", "-90", "HELLO"},
             {"--module-mirror", "true", "HELLO"},
             {"--chain-input", "top", "HELLO"},
             {"--panel-rotation", "90", "HELLO"},
             {"--gpio", "gpiod", "HELLO"},
             {"--gpio"},
             {"--no-sysfs-gpio=yes", "HELLO"},
         }) {
        Result r = run(args);
        const std::string shown = args.size() > 1 ? args[0] + " " + args[1] : args[0];
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.err.rfind("ledscroll-sim: ", 0), 0u) << shown;
        EXPECT_NE(r.err.find("usage: ledscroll-sim"), std::string::npos) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
    // Without TEXT the command itself answers.
    Result r = run({"--fast"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Usage: ledscroll TEXT [PASSES] [ARG3] [ARG4]\n");
}

TEST_F(SimProgram, ArgumentsAfterTheTextBelongToTheCommand)
{
    Result r = run({"--fast", "--no-view", "--", "--fast", "--no-view", "x", "y"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Sending --fast...\n");  // "--no-view" is not a valid PASSES
}

TEST_F(SimProgram, ViewDrawsThePanel)
{
    Result r = run({"--fast", "--view", "HI", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Loops: 1\nSending HI...\n", 0), 0u);
    EXPECT_NE(r.out.find("\u25cf"), std::string::npos);   // lit LEDs
    EXPECT_NE(r.out.find("\x1b[8F"), std::string::npos);  // redrawn in place
    r = run({"--fast", "HI", "1"});                       // not a terminal: no view by default
    EXPECT_EQ(r.out, "Loops: 1\nSending HI...\n");
}

// Thousands of passes without a trace file keep no trace in memory: the
// process stays small however long it runs (before, 126 MB for these).
TEST_F(SimProgram, LongRunKeepsFlatMemory)
{
    Result r = run({"--fast", "--no-view", "--", "HI", "6000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Loops: 6000\nSending HI...\n");
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "no memory figure under AddressSanitizer: its quarantine keeps what is freed";
#endif
    struct rusage usage = {};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kB at the most";
}

// In a terminal of 40 columns, eight modules are drawn without a line
// wider than it (a wider one would wrap and throw the redrawing off).
TEST_F(SimProgram, ViewFitsANarrowTerminal)
{
    const std::string command = "script -qec 'stty cols 40 rows 24; " + std::string(LEDSCROLL_SIM) +
                                " --fast --view --modules 8 HELLO 1' /dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    EXPECT_EQ(pclose(pipe), 0);
    int widest = 0, lines = 0, column = 0;
    for (size_t i = 0; i < out.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == 0x1b) {
            while (i < out.size() && !isalpha(static_cast<unsigned char>(out[i])))
                i++;
        } else if (c == '\n') {
            lines++;
            column = 0;
        } else if (c != '\r' && (c & 0xC0) != 0x80) {
            widest = std::max(widest, ++column);
        }
    }
    EXPECT_GT(lines, 10) << out;
    EXPECT_LE(widest, 40) << out;
    EXPECT_NE(out.find("\xe2\xa0"), std::string::npos);  // Braille cells of 2 x 4 LEDs
}

TEST_F(SimProgram, WiderChainThanTheCommandDrives)
{
    Result r = run({"--fast", "--no-view", "--modules", "8", "--trace", tracePath(), "HELLO", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(traceLines().at(15), "spi /dev/spidev1.1 tx=0C010C010C010C01 rx=- speed=2000000 bits=8");
}

// A controller whose label the board's set does not name (another board's,
// or none's) moves nothing: the command runs on the table's numbers. Labels
// may hold colons.
TEST_F(SimProgram, GpiochipOfAnotherLabelKeepsTheTablesNumbers)
{
    for (const char* chip : {"gpio-mockup-A:600:8", "a:b:600:8", "1c20800.pinctrl:512:224"}) {
        Result r = run({"--gpiochip", chip, "--fast", "--no-view", "--trace", tracePath(), "--", "HI", "0"});
        EXPECT_EQ(r.status, 0) << chip;
        EXPECT_EQ(r.err, "") << chip;
        const std::vector<std::string> lines = traceLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "write /sys/class/gpio/export \"8\""), lines.end())
            << chip;
    }
}

// A Raspberry Pi 4 on a kernel of today: no /run/machine.id, the board named
// by the device tree, the BCM lines numbered from 512. The library learns to
// read these in a change of its own; enable this test once it has landed.
TEST_F(SimProgram, RaspberryPiOnTodaysKernel)
{
    Result r = run({"--gpiochip", "pinctrl-bcm2711:512:58", "--dt-model", "Raspberry Pi 4 Model B Rev 1.4",
                    "--no-machine-id", "--fast", "--no-view", "--trace", tracePath(), "--", "HI"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Sending HI...\n");
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = traceLines();
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("write /sys/class/gpio/export \"520\""));
    EXPECT_FALSE(has("write /sys/class/gpio/export \"8\""));
    EXPECT_TRUE(has("write /sys/class/gpio/gpio520/value \"1\""));
    EXPECT_TRUE(has("spi /dev/spidev1.1 tx=0C010C010C010C01 rx=- speed=2000000 bits=8"));
}

// Ended from outside while it scrolls on the real clock: the scroll stops
// at its step, the panel is shut down and the line released, the trace is
// complete, and the process ends by the signal itself.
TEST_F(SimProgram, EndedBySigtermShutsDownThenEndsByIt)
{
    const pid_t pid = start({"--no-view", "--trace", tracePath(), "HELLO", "1000"});
    ASSERT_GT(pid, 0);
    // Until the scroll is under way (the trace reaches the file in blocks).
    for (int waited = 0; slurp(tracePath()).find("usleep 30000") == std::string::npos; waited++) {
        ASSERT_LT(waited, 6000) << "no scroll step within a minute";
        usleep(10000);
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const Result r = finish(pid);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.out, "Loops: 1000\nSending HELLO...\n");
    EXPECT_EQ(r.err, "");

    const std::vector<std::string> lines = traceLines();
    const auto lastPause = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
                               return line.rfind("usleep ", 0) == 0;
                           }).base();
    EXPECT_EQ(std::vector<std::string>(lastPause, lines.end()),
              (std::vector<std::string>{
                  "write /sys/class/gpio/gpio8/value \"0\"",
                  "spi /dev/spidev1.1 tx=0C000C000C000C00 rx=- speed=2000000 bits=8",
                  "write /sys/class/gpio/gpio8/value \"1\"",
                  "close /dev/spidev1.1",
                  "close /sys/class/gpio/gpio8/value",
                  "open /sys/class/gpio/unexport w",
                  "write /sys/class/gpio/unexport \"8\"",
                  "close /sys/class/gpio/unexport",
              }));
}

TEST_F(SimProgram, HelpAndBoardList)
{
    Result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: ledscroll-sim", 0), 0u);
    for (const char* option :
         {"--board", "--machine-id", "--no-machine-id", "--dt-model", "--gpiochip", "--modules", "--no-spi",
          "--spi-device", "--cs-pin", "--no-sysfs-gpio", "--gpio", "--trace", "--fast", "--view", "--no-view",
          "--list-boards", "--help"})
        EXPECT_NE(r.out.find(std::string("  ") + option), std::string::npos) << option;

    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ledscroll-sim " MARQUEE_VERSION "\n");
    EXPECT_EQ(r.err, "");
    r = run({"--vers", "HELLO"});  // abbreviated as every option, and first
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ledscroll-sim " MARQUEE_VERSION "\n");

    r = run({"--list-boards"});
    EXPECT_EQ(r.status, 0);
    std::istringstream names(r.out);
    std::vector<std::string> boards;
    for (std::string line; std::getline(names, line);)
        boards.push_back(line);
    ASSERT_EQ(boards.size(), 17u);
    EXPECT_EQ(boards.front(), "Le potato");
    EXPECT_EQ(boards[2], "Raspberry Pi");
    EXPECT_EQ(boards.back(), "Tinkerboard");
    // Every name it lists is one --board takes.
    for (const std::string& board : boards)
        EXPECT_EQ(run({"--fast", "--no-view", "--board", board, "X", "0"}).status, 0) << board;
}

// The same scroll through sysfs and through the character device, asked
// for or chosen on a kernel without the legacy interface: the same output,
// status and panel, frame for frame (the GIF byte for byte).
TEST_F(SimProgram, EitherWayToTheLinesShowsTheSamePanel)
{
    for (const char* board : {"Raspberry Pi", "Orange Pi Zero", "Tinkerboard", "Banana Pi M2 Zero"}) {
        SCOPED_TRACE(board);
        const struct {
            const char* name;
            std::vector<std::string> options;
        } ways[] = {
            {"sysfs", {"--gpio", "sysfs"}},
            {"cdev", {"--gpio", "cdev"}},
            {"auto", {"--no-sysfs-gpio"}},
        };
        std::string first;
        for (const auto& way : ways) {
            const std::string gif = path(std::string(way.name) + ".gif");
            std::vector<std::string> args = {"--fast", "--no-view", "--board", board, "--gif", gif,
                                             "--trace", tracePath()};
            args.insert(args.end(), way.options.begin(), way.options.end());
            args.insert(args.end(), {"--", "HI", "1"});
            Result r = run(args);
            EXPECT_EQ(r.status, 0) << way.name;
            EXPECT_EQ(r.out, "Loops: 1\nSending HI...\n") << way.name;
            EXPECT_EQ(r.err, "") << way.name;
            const std::string trace = slurp(tracePath());
            const bool cdev = std::string(way.name) != "sysfs";
            EXPECT_EQ(trace.find("GPIO_V2_GET_LINE_IOCTL offsets=") != std::string::npos, cdev) << way.name;
            EXPECT_EQ(trace.find("/sys/class/gpio/export") != std::string::npos, !cdev) << way.name;
            const std::string picture = slurp(gif);
            EXPECT_FALSE(picture.empty());
            if (first.empty())
                first = picture;
            EXPECT_TRUE(picture == first) << way.name << ": another panel";
        }
    }
}

// Every board on a kernel that numbers each of its controllers from a
// base of its own: the chain's LOAD is the line the board's record names on
// that controller, wherever it is. The character device finds it by label
// on every board and the panel shows the text, as the same run shows it on
// the table's numbers; sysfs finds it where the library moves its numbers,
// and on the boards whose numbers it takes as they are the table's number
// is no line at all (the kernel's EINVAL), so the set-up fails.
TEST_F(SimProgram, EveryBoardsLoadLineIsOnItsControllerWhereverItIs)
{
    struct MovedBoard {
        const char* board;
        std::vector<std::string> chips;  // LABEL:BASE:NGPIO
        const char* csPin;               // where pin 24 has no GPIO
        bool sysfsMoves;                 // the library moves its numbers
    };
    const std::vector<std::string> h3 = {"1c20800.pinctrl:576:224", "1f02c00.pinctrl:800:32"};
    const std::vector<MovedBoard> boards = {
        {"Raspberry Pi", {"pinctrl-bcm2711:512:58"}, nullptr, true},
        {"Raspberry Pi", {"gpio-brcmstb@107d508500:512:32", "pinctrl-rp1:571:54"}, nullptr, true},
        {"Banana Pi M2 Zero", h3, nullptr, true},
        {"Orange Pi Zero Plus", h3, nullptr, true},
        {"Orange Pi Zero Plus 2", h3, nullptr, true},
        {"Orange Pi Zero", h3, nullptr, true},
        {"Orange Pi Zero 2", {"300b000.pinctrl:512:288", "7022000.pinctrl:800:32"}, nullptr, true},
        {"Orange Pi Lite", h3, nullptr, true},
        {"Orange Pi One", h3, nullptr, true},
        {"NanoPi Duo", h3, "12", true},
        {"NanoPi Neo", h3, nullptr, true},
        {"NanoPi Air", h3, nullptr, true},
        {"NanoPi Neo 2", h3, nullptr, true},
        {"NanoPi M4",
         {"gpio0:512:32", "gpio1:544:32", "gpio2:576:32", "gpio3:608:32", "gpio4:640:32"},
         "22",
         true},
        {"Tinkerboard",
         {"gpio0:512:24", "gpio1:536:32", "gpio2:568:32", "gpio3:600:32", "gpio4:632:32", "gpio5:664:32",
          "gpio6:696:32", "gpio7:728:32", "gpio8:760:32"},
         nullptr,
         true},
        {"Le potato", {"aobus-banks:512:11", "periphs-banks:523:100"}, nullptr, false},
        {"NanoPi 2",
         {"gpioa:512:32", "gpiob:544:32", "gpioc:576:32", "gpiod:608:32", "gpioe:640:32", "gpioalv:672:6"},
         nullptr,
         false},
        {"NanoPi 2", {"gpioc:576:32"}, nullptr, false},
        {"Nanopi K2", {"periphs-banks:512:256"}, nullptr, false},
    };
    for (const MovedBoard& b : boards) {
        const std::string shown = std::string(b.board) + " on " + b.chips.front();
        SCOPED_TRACE(shown);
        std::vector<std::string> common = {"--fast", "--no-view", "--board", b.board};
        if (b.csPin != nullptr) {
            setenv("LEDSCROLL_CS_PIN", b.csPin, 1);
            common.insert(common.end(), {"--cs-pin", b.csPin});
        }
        // The same run on the table's numbers: the panel to show.
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--gif", path("table.gif"), "--", "HI", "1"});
        Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string table = slurp(path("table.gif"));
        for (const char* way : {"cdev", "sysfs"}) {
            SCOPED_TRACE(way);
            const std::string gif = path(std::string(way) + ".gif");
            unlink(gif.c_str());
            args = common;
            for (const std::string& chip : b.chips)
                args.insert(args.end(), {"--gpiochip", chip});
            args.insert(args.end(), {"--gpio", way, "--gif", gif, "--", "HI", "1"});
            r = run(args);
            if (std::string(way) == "cdev" || b.sysfsMoves) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "");
                EXPECT_TRUE(slurp(gif) == table) << "another panel";
            } else {
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_EQ(r.out, "Loops: 1\nSending HI...\nProblem initializing max7219\n");
            }
        }
        unsetenv("LEDSCROLL_CS_PIN");
    }
}

// --option=value is the same as --option value.
TEST_F(SimProgram, ValuesAfterAnEqualsSign)
{
    const std::string trace = "--trace=" + tracePath();
    Result r = run({"--fast", "--no-view", "--board=Le potato", trace, "HELLO", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(traceLines().at(1), "read /run/machine.id \"Le potato\\n\"");
}

// The chain on another bus and LOAD on another pin, as a cabinet wires a
// board whose header has no SPI bus 1; the command told the same through
// its environment.
TEST_F(SimProgram, ChainOnTheConfiguredDeviceAndPin)
{
    setenv("LEDSCROLL_SPI_DEVICE", "/dev/spidev0.0", 1);
    setenv("LEDSCROLL_CS_PIN", "22", 1);  // NanoPi Neo: GPIO 1
    Result r = run({"--fast", "--no-view", "--spi-device", "/dev/spidev0.0", "--cs-pin", "22", "--board",
                    "NanoPi Neo", "--trace", tracePath(), "HI", "1"});
    unsetenv("LEDSCROLL_SPI_DEVICE");
    unsetenv("LEDSCROLL_CS_PIN");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = traceLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "open /dev/spidev0.0 rw"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "write /sys/class/gpio/export \"1\""), lines.end());
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) { return line.rfind("spi /dev/spidev0.0 ", 0) == 0; }),
        7 + 8 * 16);

    // Told another device than the chain's, the command finds none.
    setenv("LEDSCROLL_SPI_DEVICE", "/dev/spidev0.0", 1);
    r = run({"--fast", "--no-view", "--board", "NanoPi Neo", "--trace", tracePath(), "HI"});
    unsetenv("LEDSCROLL_SPI_DEVICE");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(traceLines().at(3), "open /dev/spidev0.0 rw -> ENOENT");
}

}  // namespace
