// Input lines, the button and edge selection, checked through what reaches
// the virtual board's sysfs files.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "cases.h"
#include "gorvane.h"
#include "trace_format.h"

namespace {

using Lines = std::vector<std::string>;
using test::stderrOf;

// The base fixture is used as is; each test installs the board it needs.
class InputTest : public test::BoardTest {};

// The first read opens the value file read-only and keeps that descriptor. Each read rewinds it
// with lseek to 0 before reading, so the second read neither reopens nor sees stale text.
TEST_F(InputTest, ReadsTheLevelThroughOneCachedDescriptor)
{
    install("Raspberry Pi");
    ASSERT_EQ(GvnAddGPIO(11, 1), 1);  // GPIO 17
    board().clearTrace();

    board().setInput(17, 1);
    EXPECT_EQ(GvnReadGPIO(11), 1);
    board().setInput(17, 0);
    EXPECT_EQ(GvnReadGPIO(11), 0);

    EXPECT_EQ(board().trace(), (Lines{
                                   "open /sys/class/gpio/gpio17/value r",
                                   "lseek /sys/class/gpio/gpio17/value 0",
                                   "read /sys/class/gpio/gpio17/value \"1\"",
                                   "lseek /sys/class/gpio/gpio17/value 0",
                                   "read /sys/class/gpio/gpio17/value \"0\"",
                               }));
}

TEST_F(InputTest, ButtonOfABoardThatHasOne)
{
    // Both reads share one descriptor, opened once, as the two checks on the open lines below
    // confirm.
    install("NanoPi Duo");  // button GPIO 355, exported as input by GvnInit
    ASSERT_EQ(board().direction(355), "in");
    board().setInput(355, 1);
    EXPECT_EQ(GvnReadButton(), 1);
    board().setInput(355, 0);
    EXPECT_EQ(GvnReadButton(), 0);
    EXPECT_EQ(traced("open").size(), 1u);
    EXPECT_EQ(traced("open")[0], "open /sys/class/gpio/gpio355/value r");
}

TEST_F(InputTest, ButtonReadsZeroWhileNoBoardIsIdentified)
{
    // Built with the builder and without an install by name or GvnInit, the board is not
    // identified. The button then reads 0 silently with no calls at all, unlike the -1 of a board
    // lacking a button.
    install(sim::VirtualBoard::make().board("NanoPi Duo"));
    int level = -2;
    EXPECT_EQ(stderrOf([&] { level = GvnReadButton(); }), "");
    EXPECT_EQ(level, 0);
    EXPECT_EQ(board().trace(), Lines{});
}

// Pins that name no GPIO within the pin count: the read tries GPIO -1, as
// a table's own -1 entries do.
class ReadWithoutGpio : public InputTest, public ::testing::WithParamInterface<cases::Pin> {};

// Each read tries the path of GPIO -1. The open fails with ENOENT, then lseek and read on
// descriptor -1 fail with EBADF. Nothing is cached from the failure, so the second read repeats
// all three calls.
TEST_P(ReadWithoutGpio, ReportsGpioMinusOneAndRetriesNextTime)
{
    install(GetParam().board);
    std::vector<int> levels;
    const std::string err = stderrOf([&] {
        for (int i = 0; i < 2; i++)
            levels.push_back(GvnReadGPIO(GetParam().pin));
    });
    EXPECT_EQ(levels, (std::vector<int>{-1, -1}));
    EXPECT_EQ(err, "Error reading from GPIO -1\nError reading from GPIO -1\n");
    const Lines once = {
        "open /sys/class/gpio/gpio-1/value r -> ENOENT",
        "lseek fd=-1 0 -> EBADF",
        "read fd=-1 \"\" -> EBADF",
    };
    Lines twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(board().trace(), twice);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pins, ReadWithoutGpio, ::testing::Values(
    cases::Pin{"Raspberry Pi", 0},  // no button
    cases::Pin{"Raspberry Pi", 1},  // a power pin
    cases::Pin{"NanoPi M4", 41}));  // within the pin count, past the map
// clang-format on

TEST_F(InputTest, ButtonOfABoardWithoutOneIsAnError)
{
    // An identified board with no button reports the read of GPIO -1 and returns -1.
    install("Le potato");
    int level = -2;
    EXPECT_EQ(stderrOf([&] { level = GvnReadButton(); }), "Error reading from GPIO -1\n");
    EXPECT_EQ(level, -1);
}

class ReadIrLine : public InputTest, public ::testing::WithParamInterface<cases::IrLine> {};

// Pin 50 stands for the board's IR receiver, whose GPIO number differs per board as listed in
// cases::kIrLines.
TEST_P(ReadIrLine, Pin50ReadsTheBoardsIrGpio)
{
    install(GetParam().board);
    ASSERT_EQ(GvnAddGPIO(50, 1), 1);
    board().setInput(GetParam().gpio, 1);
    // Cleared after setInput so only the read's three calls remain to compare.
    board().clearTrace();
    EXPECT_EQ(GvnReadGPIO(50), 1);
    const std::string value = "/sys/class/gpio/gpio" + std::to_string(GetParam().gpio) + "/value";
    EXPECT_EQ(board().trace(), (Lines{
                                   "open " + value + " r",
                                   "lseek " + value + " 0",
                                   "read " + value + " \"1\"",
                               }));
}

INSTANTIATE_TEST_SUITE_P(Boards, ReadIrLine, ::testing::ValuesIn(cases::kIrLines));

class ReadRefused : public InputTest, public ::testing::WithParamInterface<cases::Pin> {};

// Refused pins, including any read with no board identified, return -1 with no message and no
// kernel call, unlike the pins that map to GPIO -1.
TEST_P(ReadRefused, ReturnsMinusOneSilentlyAndTouchesNothing)
{
    installOrUnidentified(GetParam().board);
    int level = -2;
    EXPECT_EQ(stderrOf([&] { level = GvnReadGPIO(GetParam().pin); }), "");
    EXPECT_EQ(level, -1);
    EXPECT_EQ(board().trace(), Lines{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pins, ReadRefused, ::testing::Values(
    cases::Pin{"Raspberry Pi", -1},
    cases::Pin{"Raspberry Pi", 41},    // beyond the pin count
    cases::Pin{"Raspberry Pi", 50},    // no IR line
    cases::Pin{"Raspberry Pi", 1000},
    cases::Pin{"Orange Pi Zero", 30},  // 29 pins
    cases::Pin{nullptr, 11}));
// clang-format on

// Reads and writes share one cached descriptor per pin: a line first
// written has a write-only descriptor, so reading it fails until the line
// is released.
TEST_F(InputTest, ALineFirstWrittenCannotBeReadUntilReleased)
{
    // Pin 24 is set up as an output, and the write opens its value file write-only. The read then
    // reuses that descriptor: the lseek succeeds and the read fails with EBADF.
    install("Raspberry Pi");
    ASSERT_EQ(GvnAddGPIO(24, 0), 1);  // GPIO 8
    ASSERT_EQ(GvnWriteGPIO(24, 1), 1);
    board().clearTrace();

    int level = -2;
    EXPECT_EQ(stderrOf([&] { level = GvnReadGPIO(24); }), "Error reading from GPIO 8\n");
    EXPECT_EQ(level, -1);
    EXPECT_EQ(board().trace(), (Lines{
                                   "lseek /sys/class/gpio/gpio8/value 0",
                                   "read /sys/class/gpio/gpio8/value \"\" -> EBADF",
                               }));

    // Removing the pin drops the cached descriptor, so re-adding it as an input opens a readable
    // one.
    GvnRemoveGPIO(24);
    ASSERT_EQ(GvnAddGPIO(24, 1), 1);
    board().setInput(8, 1);
    EXPECT_EQ(GvnReadGPIO(24), 1);
}

// As the instantiations show, edge codes map 0 to falling, 1 to rising, 2 to both and 3 to none.
struct EdgeCase {
    const char* board;
    int pin;
    int edge;
    int gpio;
    const char* text;
    const char* kind;  // what the line reports afterwards
};

// Lets gtest print the case in failure messages instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const EdgeCase& c)
{
    return os << c.board << ", pin " << c.pin << ", edge " << c.edge;
}

class WriteEdge : public InputTest, public ::testing::WithParamInterface<EdgeCase> {};

// Unlike the value file, the edge file is opened, written with the edge name and a newline, then
// closed at once. Nothing stays cached.
TEST_P(WriteEdge, WritesTheEdgeNameToTheLinesEdgeFile)
{
    const EdgeCase& c = GetParam();
    install(c.board);
    ASSERT_EQ(GvnAddGPIO(c.pin, 1), 1);
    board().clearTrace();

    EXPECT_EQ(GvnWriteGPIOEdge(c.pin, c.edge), 1);

    const std::string path = "/sys/class/gpio/gpio" + std::to_string(c.gpio) + "/edge";
    EXPECT_EQ(board().trace(), (Lines{
                                   "open " + path + " w",
                                   "write " + path + " \"" + sim::escapeBytes(c.text, strlen(c.text)) + "\"",
                                   "close " + path,
                               }));
    // The board's own idea of the edge confirms the write was understood, not just issued.
    EXPECT_EQ(board().edge(c.gpio), c.kind);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Codes, WriteEdge, ::testing::Values(
    EdgeCase{"Raspberry Pi", 12, 2, 18, "both\n", "both"},
    EdgeCase{"Raspberry Pi", 12, 0, 18, "falling\n", "falling"},
    EdgeCase{"Raspberry Pi", 12, 1, 18, "rising\n", "rising"},
    EdgeCase{"Raspberry Pi", 12, 3, 18, "none\n", "none"},
    EdgeCase{"Orange Pi Zero", 50, 1, 363, "rising\n", "rising"},
    EdgeCase{"NanoPi Duo", 0, 2, 355, "both\n", "both"}));
// clang-format on

struct RefusedEdge {
    const char* board;  // null: no board identified
    int pin;
    int edge;
};

// The builder-only case has a null board, so it is printed by name rather than streamed as a null
// pointer.
std::ostream& operator<<(std::ostream& os, const RefusedEdge& c)
{
    return os << (c.board ? c.board : "no board") << ", pin " << c.pin << ", edge " << c.edge;
}

class WriteEdgeRefused : public InputTest, public ::testing::WithParamInterface<RefusedEdge> {};

// A refused edge write returns 0, where a refused read returns -1. Edge codes outside 0 to 3, pins
// without a line, and an unidentified board all leave the trace empty.
TEST_P(WriteEdgeRefused, ReturnsZeroAndWritesNothing)
{
    installOrUnidentified(GetParam().board);
    EXPECT_EQ(GvnWriteGPIOEdge(GetParam().pin, GetParam().edge), 0);
    EXPECT_EQ(board().trace(), Lines{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Arguments, WriteEdgeRefused, ::testing::Values(
    RefusedEdge{"Raspberry Pi", 12, 4},
    RefusedEdge{"Raspberry Pi", 12, -1},
    RefusedEdge{"Raspberry Pi", 12, INT_MIN},
    RefusedEdge{"Raspberry Pi", 50, 0},   // no IR line
    RefusedEdge{"Raspberry Pi", 41, 2},   // beyond the pin count
    RefusedEdge{"Raspberry Pi", -1, 2},
    RefusedEdge{nullptr, 12, 2}));
// clang-format on

}  // namespace
