// Input lines, the button, edge selection and board queries, checked
// through what reaches the virtual board's sysfs files.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gorvane.h"
#include "trace_format.h"
#include "watch_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// WatchTest supplies install, board(), traced and stderrOf. install given a board name also runs
// GvnInit, as the NanoPi Duo case relies on.
class InputTest : public watch::WatchTest {};

TEST_F(InputTest, ReadsTheLevelThroughOneCachedDescriptor)
{
    install("Raspberry Pi");
    ASSERT_EQ(GvnAddGPIO(11, 1), 1);  // GPIO 17
    board().clearTrace();

    board().setInput(17, 1);
    // Each read seeks the cached descriptor back to 0 before reading, so the kernel gives the
    // current level rather than end of file. The descriptor is opened read-only only on the first
    // read.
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
    install("NanoPi Duo");  // button GPIO 355, exported as input by GvnInit
    ASSERT_EQ(board().direction(355), "in");
    board().setInput(355, 1);
    EXPECT_EQ(GvnReadButton(), 1);
    board().setInput(355, 0);
    EXPECT_EQ(GvnReadButton(), 0);
    // Both button reads share one descriptor. The export already happened during identification,
    // so only this open is traced.
    EXPECT_EQ(traced("open").size(), 1u);
    EXPECT_EQ(traced("open")[0], "open /sys/class/gpio/gpio355/value r");
}

TEST_F(InputTest, ButtonReadsZeroWhileNoBoardIsIdentified)
{
    install(sim::VirtualBoard::make().board("NanoPi Duo"));
    // Installing without a name leaves no board identified. The button read then returns 0
    // silently with no file access, unlike the -1 of an identified board that lacks a button.
    std::string err = stderrOf([] { EXPECT_EQ(GvnReadButton(), 0); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(board().trace(), Lines{});
}

// Pins that name no GPIO within the pin count: the read tries GPIO -1, as
// a table's own -1 entries do.
struct NoGpioCase {
    const char* board;
    int pin;
};

// Names each case in test output.
std::ostream& operator<<(std::ostream& os, const NoGpioCase& c)
{
    return os << c.board << ", pin " << c.pin;
}

class ReadWithoutGpio : public InputTest, public ::testing::WithParamInterface<NoGpioCase> {};

TEST_P(ReadWithoutGpio, ReportsGpioMinusOneAndRetriesNextTime)
{
    install(GetParam().board);
    std::string err = stderrOf([] {
        EXPECT_EQ(GvnReadGPIO(GetParam().pin), -1);
        EXPECT_EQ(GvnReadGPIO(GetParam().pin), -1);
    });
    // The open of gpio-1 fails and nothing is cached, so the second read tries again. The lseek
    // and read on descriptor -1 both fail, and each read prints one line and returns -1.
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

INSTANTIATE_TEST_SUITE_P(Pins, ReadWithoutGpio, ::testing::Values(
    NoGpioCase{"Raspberry Pi", 0},  // no button
    NoGpioCase{"Raspberry Pi", 1},  // a power pin
    NoGpioCase{"NanoPi M4", 41}));  // within the pin count, past the map

TEST_F(InputTest, ButtonOfABoardWithoutOneIsAnError)
{
    install("Le potato");
    // Le potato's button GPIO is -1, so the read goes through the same failing path as a pin
    // without a GPIO.
    std::string err = stderrOf([] { EXPECT_EQ(GvnReadButton(), -1); });
    EXPECT_EQ(err, "Error reading from GPIO -1\n");
}

struct IrLineCase {
    const char* board;
    int gpio;
};

std::ostream& operator<<(std::ostream& os, const IrLineCase& c)
{
    return os << c.board;
}

class ReadIrLine : public InputTest, public ::testing::WithParamInterface<IrLineCase> {};

TEST_P(ReadIrLine, Pin50ReadsTheBoardsIrGpio)
{
    install(GetParam().board);
    ASSERT_EQ(GvnAddGPIO(50, 1), 1);
    board().setInput(GetParam().gpio, 1);
    board().clearTrace();
    // Pin 50 reads the board's IR GPIO: 363 on Orange Pi Zero and 7 on Le potato.
    EXPECT_EQ(GvnReadGPIO(50), 1);
    const std::string value = "/sys/class/gpio/gpio" + std::to_string(GetParam().gpio) + "/value";
    EXPECT_EQ(board().trace(), (Lines{
        "open " + value + " r",
        "lseek " + value + " 0",
        "read " + value + " \"1\"",
    }));
}

INSTANTIATE_TEST_SUITE_P(Boards, ReadIrLine, ::testing::Values(
    IrLineCase{"Orange Pi Zero", 363},
    IrLineCase{"Le potato", 7}));

struct RefusedRead {
    const char* board;  // null: no board identified
    int pin;
};

std::ostream& operator<<(std::ostream& os, const RefusedRead& c)
{
    return os << (c.board ? c.board : "no board") << ", pin " << c.pin;
}

class ReadRefused : public InputTest, public ::testing::WithParamInterface<RefusedRead> {};

TEST_P(ReadRefused, ReturnsMinusOneSilentlyAndTouchesNothing)
{
    if (GetParam().board)
        install(GetParam().board);
    else
        install(sim::VirtualBoard::make());
    // Pins outside the count, pin 50 on a board without IR, and any pin with no board identified
    // return -1 before any output or file access.
    std::string err = stderrOf([] { EXPECT_EQ(GvnReadGPIO(GetParam().pin), -1); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(board().trace(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(Pins, ReadRefused, ::testing::Values(
    RefusedRead{"Raspberry Pi", -1},
    RefusedRead{"Raspberry Pi", 41},    // beyond the pin count
    RefusedRead{"Raspberry Pi", 50},    // no IR line
    RefusedRead{"Raspberry Pi", 1000},
    RefusedRead{"Orange Pi Zero", 30},  // 29 pins
    RefusedRead{nullptr, 11}));

// Reads and writes share one cached descriptor per pin: a line first
// written has a write-only descriptor, so reading it fails until the line
// is released.
TEST_F(InputTest, ALineFirstWrittenCannotBeReadUntilReleased)
{
    install("Raspberry Pi");
    ASSERT_EQ(GvnAddGPIO(24, 0), 1);  // GPIO 8
    ASSERT_EQ(GvnWriteGPIO(24, 1), 1);
    board().clearTrace();

    // The cached descriptor was opened write-only, so no new open is traced. The lseek succeeds
    // but the read fails with EBADF.
    std::string err = stderrOf([] { EXPECT_EQ(GvnReadGPIO(24), -1); });
    EXPECT_EQ(err, "Error reading from GPIO 8\n");
    EXPECT_EQ(board().trace(), (Lines{
        "lseek /sys/class/gpio/gpio8/value 0",
        "read /sys/class/gpio/gpio8/value \"\" -> EBADF",
    }));

    // Removing the line drops its cached descriptor, so the next read opens the value file
    // read-only.
    GvnRemoveGPIO(24);
    ASSERT_EQ(GvnAddGPIO(24, 1), 1);
    board().setInput(8, 1);
    EXPECT_EQ(GvnReadGPIO(24), 1);
}

struct EdgeCase {
    const char* board;
    int pin;
    int edge;
    int gpio;
    const char* text;
    // Compared with what the virtual board reports for the line's edge after the write.
    const char* kind;  // what the line reports afterwards
};

std::ostream& operator<<(std::ostream& os, const EdgeCase& c)
{
    return os << c.board << ", pin " << c.pin << ", edge " << c.edge;
}

class WriteEdge : public InputTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(WriteEdge, WritesTheEdgeNameToTheLinesEdgeFile)
{
    const EdgeCase& c = GetParam();
    install(c.board);
    ASSERT_EQ(GvnAddGPIO(c.pin, 1), 1);
    board().clearTrace();

    // Edge codes are 0 falling, 1 rising, 2 both and 3 none. The name and a newline are written,
    // and the edge file is opened and closed on every call.
    EXPECT_EQ(GvnWriteGPIOEdge(c.pin, c.edge), 1);

    const std::string path = "/sys/class/gpio/gpio" + std::to_string(c.gpio) + "/edge";
    EXPECT_EQ(board().trace(), (Lines{
        "open " + path + " w",
        "write " + path + " \"" + sim::escapeBytes(c.text, strlen(c.text)) + "\"",
        "close " + path,
    }));
    EXPECT_EQ(board().edge(c.gpio), c.kind);
}

INSTANTIATE_TEST_SUITE_P(Codes, WriteEdge, ::testing::Values(
    EdgeCase{"Raspberry Pi", 12, 2, 18, "both\n", "both"},
    EdgeCase{"Raspberry Pi", 12, 0, 18, "falling\n", "falling"},
    EdgeCase{"Raspberry Pi", 12, 1, 18, "rising\n", "rising"},
    EdgeCase{"Raspberry Pi", 12, 3, 18, "none\n", "none"},
    EdgeCase{"Orange Pi Zero", 50, 1, 363, "rising\n", "rising"},
    EdgeCase{"NanoPi Duo", 0, 2, 355, "both\n", "both"}));

struct RefusedEdge {
    const char* board;  // null: no board identified
    int pin;
    int edge;
};

std::ostream& operator<<(std::ostream& os, const RefusedEdge& c)
{
    return os << (c.board ? c.board : "no board") << ", pin " << c.pin << ", edge " << c.edge;
}

class WriteEdgeRefused : public InputTest, public ::testing::WithParamInterface<RefusedEdge> {};

TEST_P(WriteEdgeRefused, ReturnsZeroAndWritesNothing)
{
    if (GetParam().board)
        install(GetParam().board);
    else
        install(sim::VirtualBoard::make());
    // Codes outside 0 to 3 are refused, as are the same pins refused for reads. Nothing is written
    // in either case.
    EXPECT_EQ(GvnWriteGPIOEdge(GetParam().pin, GetParam().edge), 0);
    EXPECT_EQ(board().trace(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(Arguments, WriteEdgeRefused, ::testing::Values(
    RefusedEdge{"Raspberry Pi", 12, 4},
    RefusedEdge{"Raspberry Pi", 12, -1},
    RefusedEdge{"Raspberry Pi", 12, INT_MIN},
    RefusedEdge{"Raspberry Pi", 50, 0},   // no IR line
    RefusedEdge{"Raspberry Pi", 41, 2},   // beyond the pin count
    RefusedEdge{"Raspberry Pi", -1, 2},
    RefusedEdge{nullptr, 12, 2}));

struct QueryCase {
    const char* board;  // null: no board identified
    const char* name;
    int pins;
    int ir;
    int button;
};

std::ostream& operator<<(std::ostream& os, const QueryCase& c)
{
    return os << (c.board ? c.board : "no board");
}

class BoardQueries : public InputTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(BoardQueries, AnswerFromTheBoardTableWithoutTouchingTheKernel)
{
    const QueryCase& c = GetParam();
    if (c.board)
        install(c.board);
    else
        install(sim::VirtualBoard::make());
    // The name comes back with the table's trailing newline where it has one, and as "Unknown"
    // with all counts 0 when no board is identified.
    EXPECT_STREQ(GvnGetBoardName(), c.name);
    EXPECT_EQ(GvnPinCount(), c.pins);
    EXPECT_EQ(GvnHasIR(), c.ir);
    EXPECT_EQ(GvnHasButton(), c.button);
    EXPECT_EQ(board().trace(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardQueries, ::testing::Values(
    QueryCase{"NanoPi Neo", "NanoPi Neo\n", 40, 0, 0},
    QueryCase{"Raspberry Pi", "Raspberry Pi", 40, 0, 0},
    QueryCase{"Le potato", "Le potato\n", 40, 1, 0},
    QueryCase{"Nanopi K2", "Nanopi K2\n", 40, 0, 1},
    QueryCase{"NanoPi 2", "NanoPi 2\n", 40, 0, 1},  // button GPIO 0
    QueryCase{"Orange Pi Lite", "Orange Pi Lite\n", 43, 1, 1},
    QueryCase{"Orange Pi One", "Orange Pi One\n", 43, 0, 1},
    QueryCase{"Orange Pi Zero", "Orange Pi Zero\n", 29, 1, 0},
    QueryCase{"Tinkerboard", "Tinkerboard\n", 41, 0, 0},
    QueryCase{nullptr, "Unknown", 0, 0, 0}));

}  // namespace
