// The scroll command end to end on the virtual board: arguments, output
// lines, what the panel shows frame by frame, and its failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>

#include "board_fixture.h"
#include "fault_plan.h"
#include "ledscroll.h"

using test::BoardTest;
using test::expectedPicture;
using test::runCommand;

namespace {

class ScrollCommand : public BoardTest {
protected:
    // Installs a board, with a fresh library, and records the panel at
    // every scroll step.
    void installRecording(sim::BoardBuilder builder)
    {
        reinstall(std::move(builder));
        board().onSleep([this] { frames_.push_back(board().picture()); });
    }
    size_t sleeps() const { return traced("usleep 30000").size(); }
    // Bytes per SPI transfer of the run (all the same length).
    size_t transferBytes() const
    {
        const std::vector<std::string> payloads = spiPayloads();
        return payloads.empty() ? 0 : payloads.front().size() / 2;
    }

    std::vector<std::string> frames_;
};

struct ArgumentCase {
    std::vector<std::string> args;
    std::string out;
    int modules;
    bool small;
    int passes;
};

class ScrollArguments : public ScrollCommand, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ScrollArguments, LayoutPassesAndLines)
{
    const ArgumentCase& c = GetParam();
    installRecording(sim::VirtualBoard::make().modules(c.modules));
    test::CommandRun run = runCommand(c.args);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    const int length = static_cast<int>(c.args[0].size());
    ASSERT_EQ(sleeps(), static_cast<size_t>(c.passes * 8 * length));
    EXPECT_EQ(transferBytes(), static_cast<size_t>(2 * c.modules));
    if (c.passes > 0 && length > 0) {
        EXPECT_EQ(frames_.front(), expectedPicture(c.args[0], c.small, 8 * length, 0, c.modules));
        EXPECT_EQ(frames_[5], expectedPicture(c.args[0], c.small, 8 * length, 5, c.modules));
    }
    // Shut down at the end: the panel is dark and the line released.
    EXPECT_EQ(board().picture().find('#'), std::string::npos);
    EXPECT_FALSE(board().exported(8));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScrollArguments,
    ::testing::Values(ArgumentCase{{"HELLO"}, "Sending HELLO...\n", 4, true, 2},
                      ArgumentCase{{"HELLO", "3", "x"}, "Loops: 3\nbigBoi!\nSending HELLO...\n", 8, true, 3},
                      ArgumentCase{{"HELLO", "3", "x", "y"}, "Loops: 3\nSending HELLO...\n", 4, false, 3},
                      ArgumentCase{{"HELLO", "1", "x", "y", "z"}, "Loops: 1\nSending HELLO...\n", 4, true, 1},
                      ArgumentCase{{"HELLO", "12abc"}, "Sending HELLO...\n", 4, true, 2},
                      ArgumentCase{{"HELLO", "0"}, "Loops: 0\nSending HELLO...\n", 4, true, 0},
                      ArgumentCase{{"HELLO", "-5"}, "Loops: -5\nSending HELLO...\n", 4, true, 0},
                      ArgumentCase{{"HELLO", ""}, "Loops: 0\nSending HELLO...\n", 4, true, 0},
                      ArgumentCase{{"HELLO", "+3"}, "Loops: 3\nSending HELLO...\n", 4, true, 3},
                      ArgumentCase{{"HELLO", " 1"}, "Loops: 1\nSending HELLO...\n", 4, true, 1},
                      ArgumentCase{{"HELLO", "3 "}, "Sending HELLO...\n", 4, true, 2},
                      ArgumentCase{{"HELLO", "  "}, "Sending HELLO...\n", 4, true, 2},
                      ArgumentCase{{"HELLO", "+"}, "Sending HELLO...\n", 4, true, 2},
                      ArgumentCase{{"HELLO", "2147483648"}, "Sending HELLO...\n", 4, true, 2},
                      ArgumentCase{{"HELLO", "-2147483649"}, "Sending HELLO...\n", 4, true, 2},
                      ArgumentCase{{"HELLO", "99999999999999999999"}, "Sending HELLO...\n", 4, true, 2},
                      ArgumentCase{{"", "3"}, "Loops: 3\nSending ...\n", 4, true, 3}));

TEST_F(ScrollCommand, ZeroPassesSetsUpThenShutsDown)
{
    install(sim::VirtualBoard::make());
    runCommand({"HELLO", "0"});
    // Power-up, scan limit, intensity 0, decode, test, intensity 4, shutdown.
    EXPECT_EQ(spiPayloads(),
              (std::vector<std::string>{"0C010C010C010C01", "0B070B070B070B07", "0A000A000A000A00",
                                        "0900090009000900", "0F000F000F000F00", "0A040A040A040A04",
                                        "0C000C000C000C00"}));
}

TEST_F(ScrollCommand, EveryFrameIsEightFramedTransfers)
{
    install(sim::VirtualBoard::make());
    runCommand({"AB", "1"});
    // After set-up, each step: CS low, transfer, CS high, eight times, then
    // the pause. Nothing else touches the kernel.
    auto trace = board().trace();
    auto first = std::find(trace.begin(), trace.end(), "usleep 30000");
    ASSERT_NE(first, trace.end());
    std::vector<std::string> step(first + 1, first + 1 + 25);
    for (int row = 0; row < 8; row++) {
        EXPECT_EQ(step[3 * row], "write /sys/class/gpio/gpio8/value \"0\"");
        char rowRegister[8];
        snprintf(rowRegister, sizeof rowRegister, "tx=%02X", row + 1);
        EXPECT_EQ(step[3 * row + 1].find(std::string("spi /dev/spidev1.1 ") + rowRegister), 0u)
            << step[3 * row + 1];
        EXPECT_EQ(step[3 * row + 2], "write /sys/class/gpio/gpio8/value \"1\"");
    }
    EXPECT_EQ(step[24], "usleep 30000");
}

TEST_F(ScrollCommand, PassNumberReplacesTheFirstPercentD)
{
    installRecording(sim::VirtualBoard::make());
    runCommand({"N=%d", "3"});
    ASSERT_EQ(frames_.size(), 3u * 32);
    // Each pass draws its own text over the same columns.
    for (int pass = 0; pass < 3; pass++) {
        EXPECT_EQ(frames_[pass * 32], expectedPicture("N=" + std::to_string(pass), true, 32, 0, 4)) << pass;
    }
}

TEST_F(ScrollCommand, TemplateNeverActsAsAFormat)
{
    struct Case {
        const char* templ;
        const char* shown;
    } cases[] = {
        {"%%d%d", "%d0"},      // %% is a percent sign, then the first real %d
        {"%s%n%x", "%s%n%x"},  // other conversions stand as they are
        {"%d%d", "0%d"},       // only the first %d is the pass number
        {"50%", "50%"},
    };
    for (const Case& c : cases) {
        frames_.clear();
        installRecording(sim::VirtualBoard::make());
        test::CommandRun run = runCommand({c.templ, "1"});
        EXPECT_EQ(run.out, std::string("Loops: 1\nSending ") + c.templ + "...\n");
        const int columns = 8 * static_cast<int>(strlen(c.templ));
        // What the pass drew over the cleared bitmap: the shown text, the
        // rest of the row dark.
        ASSERT_FALSE(frames_.empty());
        EXPECT_EQ(frames_.front(), expectedPicture(c.shown, true, columns, 0, 4)) << c.templ;
    }
}

TEST_F(ScrollCommand, LongPassNumberIsCutAtTheBitmapEdge)
{
    // From pass 100 on the number needs three cells where "%d" has two:
    // drawn up to the bitmap's edge, nothing beyond it.
    installRecording(sim::VirtualBoard::make());
    runCommand({"%d", "101"});
    ASSERT_EQ(frames_.size(), 101u * 16);
    EXPECT_EQ(frames_[100 * 16], expectedPicture("100", true, 16, 0, 4));
}

TEST_F(ScrollCommand, TextShorterThanTheChainLeavesTheRestDark)
{
    installRecording(sim::VirtualBoard::make());
    runCommand({"AB", "1"});
    ASSERT_EQ(frames_.size(), 16u);
    EXPECT_EQ(frames_[3], expectedPicture("AB", true, 16, 3, 4));
    for (const std::string& frame : frames_) {
        for (int row = 0; row < 8; row++)
            EXPECT_EQ(frame.substr(row * 33 + 16, 16), std::string(16, '.'));
    }
}

TEST_F(ScrollCommand, EmptyTextMakesNoFrames)
{
    // However many passes: an empty text has nothing to scroll, so none runs.
    for (const char* passes : {"2", "2147483647"}) {
        reinstall(sim::VirtualBoard::make());
        test::CommandRun run = runCommand({"", passes});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string("Loops: ") + passes + "\nSending ...\n");
        EXPECT_EQ(sleeps(), 0u);
        EXPECT_EQ(traced("spi ").size(), 7u);  // set-up, intensity 4, shutdown
        EXPECT_EQ(board().trace().back(), "close /sys/class/gpio/unexport");
    }
}

// A signal that ends the run: the pass loop stops at the step it came in,
// the usual shutdown follows, and the run says which signal ended it.
class EndedBySignal : public ScrollCommand, public ::testing::WithParamInterface<int> {};

TEST_P(EndedBySignal, StopsAtTheNextStepAndShutsDown)
{
    const int signal = GetParam();
    struct sigaction before;
    sigaction(signal, nullptr, &before);
    install(sim::VirtualBoard::make());
    int pauses = 0;
    board().onSleep([&] {
        if (++pauses == 3)
            raise(signal);
    });

    test::CommandRun run = runCommand({"HELLO", "100"});

    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_EQ(ledscrollEndingSignal(), signal);
    EXPECT_EQ(run.out, "Loops: 100\nSending HELLO...\n");
    EXPECT_EQ(sleeps(), 3u);
    const std::vector<std::string> trace = board().trace();
    const auto last = std::find(trace.rbegin(), trace.rend(), "usleep 30000").base();
    EXPECT_EQ(std::vector<std::string>(last, trace.end()),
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
    EXPECT_EQ(board().picture().find('#'), std::string::npos);  // every module shut down
    EXPECT_FALSE(board().exported(8));

    // The handler from before the run is back.
    struct sigaction after;
    sigaction(signal, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // A run without a signal says so.
    reinstall(sim::VirtualBoard::make());
    EXPECT_EQ(runCommand({"HI", "1"}).status, 0);
    EXPECT_EQ(ledscrollEndingSignal(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

TEST_F(ScrollCommand, UsageErrorsTouchNoHardware)
{
    install(sim::VirtualBoard::make());
    test::CommandRun missing = runCommand({});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("Usage: ledscroll TEXT"), std::string::npos);

    test::CommandRun tooLong = runCommand({std::string(256, 'A'), "3"});
    EXPECT_EQ(tooLong.status, 2);
    EXPECT_EQ(tooLong.out, "");
    EXPECT_NE(tooLong.err.find("256 bytes"), std::string::npos);
    EXPECT_TRUE(board().trace().empty());

    // 255 bytes is still a text.
    test::CommandRun longest = runCommand({std::string(255, 'A'), "0"});
    EXPECT_EQ(longest.status, 0);
}

TEST_F(ScrollCommand, UnknownBoardFailsWithStatusOne)
{
    install(sim::VirtualBoard::make().machineId("Commodore 64\n"));
    test::CommandRun run = runCommand({"HELLO"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Sending HELLO...\nProblem initializing max7219\n");
    EXPECT_EQ(run.err, "Unrecognized board type, aborting...\nError initializing Gorvane library\n");
    EXPECT_TRUE(traced("spi").empty());
}

TEST_F(ScrollCommand, MissingBoardFileFailsWithStatusOne)
{
    install(sim::VirtualBoard::make().noMachineId());
    test::CommandRun run = runCommand({"HELLO"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Unrecognized board type, aborting...\nError initializing Gorvane library\n");
    // Without the board file the device tree's model is asked too.
    EXPECT_EQ(board().trace(), (std::vector<std::string>{"open /run/machine.id r -> ENOENT",
                                                         "open /proc/device-tree/model r -> ENOENT"}));
}

TEST_F(ScrollCommand, MissingSpiDeviceFailsWithStatusOne)
{
    install(sim::VirtualBoard::make().noSpi());
    test::CommandRun run = runCommand({"HELLO"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Sending HELLO...\nProblem initializing max7219\n");
    EXPECT_EQ(run.err, "Error setting SPI mode\nError setting SPI speed\nFailed to open the SPI bus\n"
                       "Failed to open the SPI bus\nledscroll: /dev/spidev1.1: No such file or directory\n");
    EXPECT_FALSE(board().exported(8));
}

// A device that opens but refuses the SPI set-up (no spidev at all: both
// requests ENOTTY) carries nothing: the set-up fails before any transfer or
// chip-select edge.
struct SpiRefusalCase {
    const char* name;
    int modeError;  // 0: taken
    int speedError;
    const char* err;
};

std::ostream& operator<<(std::ostream& os, const SpiRefusalCase& c) { return os << c.name; }

class SpiSetUpRefused : public ScrollCommand, public ::testing::WithParamInterface<SpiRefusalCase> {};

TEST_P(SpiSetUpRefused, EndsBeforeAnythingIsSent)
{
    const SpiRefusalCase& c = GetParam();
    reinstall(sim::VirtualBoard::make());
    ASSERT_EQ(runCommand({"HI", "1"}).status, 0);
    const std::vector<std::string> clean = board().trace();
    const auto mode = std::find(clean.begin(), clean.end(), "ioctl /dev/spidev1.1 SPI_IOC_WR_MODE 0");
    ASSERT_NE(mode, clean.end());
    ASSERT_EQ(mode[1], "ioctl /dev/spidev1.1 SPI_IOC_WR_MAX_SPEED_HZ 2000000");

    reinstall(sim::VirtualBoard::make());
    sim::FaultPlan plan;
    if (c.modeError != 0)
        plan.failCall(mode - clean.begin(), c.modeError);
    if (c.speedError != 0)
        plan.failCall(mode + 1 - clean.begin(), c.speedError);
    test::CommandRun run = runCommand({"HI", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Loops: 1\nSending HI...\nProblem initializing max7219\n");
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(traced("spi").empty());
    EXPECT_TRUE(traced("open /sys/class/gpio/export").empty());
    EXPECT_TRUE(traced("write /sys/class/gpio/gpio8").empty());
    EXPECT_EQ(board().chain()->latches(), 0u);
    EXPECT_FALSE(board().exported(8));
    EXPECT_EQ(traced("close /dev/spidev1.1").size(), 1u);
    EXPECT_EQ(board().openDescriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SpiSetUpRefused,
    ::testing::Values(
        SpiRefusalCase{"NoSpidevAtAll", ENOTTY, ENOTTY,
                       "Error setting SPI mode\nError setting SPI speed\nFailed to open the SPI bus\n"
                       "Failed to open the SPI bus\nledscroll: /dev/spidev1.1: not an SPI device "
                       "(Inappropriate ioctl for device)\n"},
        SpiRefusalCase{"ModeRefused", EINVAL, 0,
                       "Error setting SPI mode\nFailed to open the SPI bus\nFailed to open the SPI "
                       "bus\nledscroll: /dev/spidev1.1: Invalid argument\n"},
        SpiRefusalCase{"SpeedRefused", 0, EINVAL,
                       "Error setting SPI speed\nFailed to open the SPI bus\nFailed to open the SPI "
                       "bus\nledscroll: /dev/spidev1.1: Invalid argument\n"}),
    [](const ::testing::TestParamInfo<SpiRefusalCase>& info) { return std::string(info.param.name); });

// The Orange Pi Zero's pin 24 is GPIO 13. Where the kernel will not give
// that line, nothing is sent: the chain would latch none of it.
struct ChipSelectCase {
    const char* name;
    const char* failing;  // the clean run's call that fails
    int error;
    const char* reason;  // what the line says after its first words
};

class ChipSelectRefused : public ScrollCommand, public ::testing::WithParamInterface<ChipSelectCase> {};

TEST_P(ChipSelectRefused, EndsBeforeAnyTransfer)
{
    const ChipSelectCase& c = GetParam();
    const auto orangePiZero = [] { return sim::VirtualBoard::make().board("Orange Pi Zero"); };
    reinstall(orangePiZero());
    ASSERT_EQ(runCommand({"HI", "1"}).status, 0);
    const std::vector<std::string> clean = board().trace();
    const auto at = std::find(clean.begin(), clean.end(), std::string(c.failing));
    ASSERT_NE(at, clean.end()) << c.failing;

    reinstall(orangePiZero());
    sim::FaultPlan plan;
    plan.failCall(at - clean.begin(), c.error);
    test::CommandRun run = runCommand({"HI", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Loops: 1\nSending HI...\nProblem initializing max7219\n");
    EXPECT_EQ(run.err, "Failed to set up the chip-select line: " + std::string(c.reason) + "\n");
    EXPECT_TRUE(traced("spi").empty());
    EXPECT_FALSE(board().exported(13));
    EXPECT_EQ(board().openDescriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ChipSelectRefused,
    ::testing::Values(
        // No controller covers the number.
        ChipSelectCase{"ExportInvalid", "write /sys/class/gpio/export \"13\"", EINVAL,
                       "/sys/class/gpio/export: Invalid argument"},
        ChipSelectCase{"ExportNotOpened", "open /sys/class/gpio/export w", EACCES,
                       "/sys/class/gpio/export: Permission denied (join the group gpio)"},
        ChipSelectCase{"ExportNotPermitted", "open /sys/class/gpio/export w", EPERM,
                       "/sys/class/gpio/export: Operation not permitted (join the group gpio)"},
        // Busy, but no gpio13/ came of it: a driver holds the line.
        ChipSelectCase{"ExportBusyNoDirectory", "write /sys/class/gpio/export \"13\"", EBUSY,
                       "/sys/class/gpio/export: Device or resource busy"},
        // Exported, but udev has not given the line's files to the group yet.
        ChipSelectCase{
            "DirectoryNotOpened", "open /sys/class/gpio/gpio13/direction w", EACCES,
            "/sys/class/gpio/gpio13/direction: Permission denied (udev gives a line's files to the "
            "group gpio a moment after its export: try again)"},
        ChipSelectCase{"DirectionRefused", "write /sys/class/gpio/gpio13/direction \"out\\n\"", EIO,
                       "/sys/class/gpio/gpio13/direction: Input/output error"}),
    [](const ::testing::TestParamInfo<ChipSelectCase>& info) { return std::string(info.param.name); });

// A line exported already (a run killed before its unexport) is used as it
// is: the export's EBUSY is the only change to the run's trace.
TEST_F(ScrollCommand, ChipSelectExportedAlreadyIsUsed)
{
    reinstall(sim::VirtualBoard::make().board("Orange Pi Zero"));
    ASSERT_EQ(runCommand({"HI", "1"}).status, 0);
    std::vector<std::string> expected = board().trace();
    const std::string pictureClean = board().picture();
    for (std::string& line : expected) {
        if (line == "write /sys/class/gpio/export \"13\"")
            line += " -> EBUSY";
    }

    reinstall(sim::VirtualBoard::make().board("Orange Pi Zero"));
    const int fd = board().open("/sys/class/gpio/export", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(board().write(fd, "13", 2), 2);
    board().close(fd);
    board().clearTrace();
    test::CommandRun run = runCommand({"HI", "1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(board().trace(), expected);
    EXPECT_EQ(board().picture(), pictureClean);
    EXPECT_FALSE(traced("spi").empty());
}

TEST_F(ScrollCommand, LatinLettersDrawTheirBaseGlyph)
{
    installRecording(sim::VirtualBoard::make().modules(8));
    runCommand({"Pok\xC3\xA9mon", "1", "x"});  // "Pokémon": 8 bytes, 7 letters
    ASSERT_FALSE(frames_.empty());
    EXPECT_EQ(frames_.front(), expectedPicture("Pokemon", true, 64, 0, 8));
}

TEST_F(ScrollCommand, OtherHighCodesDrawBlankColumns)
{
    installRecording(sim::VirtualBoard::make());
    runCommand({"\xE2\x82\xAC"
                "A",
                "1"});  // a euro sign, then A
    ASSERT_FALSE(frames_.empty());
    EXPECT_EQ(frames_.front(), expectedPicture("   A", true, 32, 0, 4));
}

}  // namespace
