// Board identification and the board queries: which names the library
// takes, what it maps and exports for each board, and what it forgets when
// it identifies a board again.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "gorvane.h"

namespace {

using Lines = std::vector<std::string>;
using test::BoardTest;

class Identification : public BoardTest {};

struct BoardCase {
    const char* name;      // table name without its newline
    const char* fileText;  // what /run/machine.id holds for it
    int pin24;             // GPIO of header pin 24, -1 for none
    int button;            // GPIO of the button, -1 for none
    int pin3;              // GPIO of header pin 3, -1 for none
};

std::ostream& operator<<(std::ostream& os, const BoardCase& c) { return os << c.name; }

// clang-format off
const BoardCase kBoards[] = {
    {"Le potato", "Le potato\n", 99, -1, 5},
    {"Banana Pi M2 Zero", "Banana Pi M2 Zero\n", 67, 355, 12},
    {"Raspberry Pi", "Raspberry Pi", 8, -1, 2},
    {"Orange Pi Zero Plus", "Orange Pi Zero Plus\n", 13, -1, 12},
    {"Orange Pi Zero Plus 2", "Orange Pi Zero Plus 2\n", 13, -1, 12},
    {"Orange Pi Zero", "Orange Pi Zero\n", 13, -1, 12},
    {"Orange Pi Zero 2", "Orange Pi Zero 2\n", 233, -1, 229},
    {"Orange Pi Lite", "Orange Pi Lite\n", 67, 355, 12},
    {"Orange Pi One", "Orange Pi One\n", 67, 355, 12},
    {"NanoPi Duo", "NanoPi Duo\n", -1, 355, 4},
    {"NanoPi 2", "NanoPi 2\n", 94, 0, 99},
    {"Nanopi K2", "Nanopi K2\n", 219, 3, 205},
    {"NanoPi Neo", "NanoPi Neo\n", 67, -1, 12},
    {"NanoPi Air", "NanoPi Air\n", 67, -1, 12},
    {"NanoPi Neo 2", "NanoPi Neo 2\n", 67, -1, 12},
    {"NanoPi M4", "NanoPi M4\n", -1, -1, -1},
    {"Tinkerboard", "Tinkerboard\n", 255, -1, 252},
};
// clang-format on

class EveryBoard : public Identification, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(EveryBoard, IdentifiedFromItsFileAndMapped)
{
    const BoardCase& c = GetParam();
    install(sim::VirtualBoard::make().board(c.name));
    ASSERT_EQ(GvnInit(), 1);
    EXPECT_EQ(board().trace()[1], std::string("read /run/machine.id \"") +
                                      (std::string(c.fileText).back() == '\n' ? std::string(c.name) + "\\n"
                                                                              : std::string(c.name)) +
                                      "\"");
    // The button is exported as an input on identification, if there is one.
    if (c.button >= 0) {
        EXPECT_EQ(board().direction(c.button), "in");
    } else {
        EXPECT_TRUE(traced("open /sys/class/gpio/export").empty());
    }

    EXPECT_EQ(GvnAddGPIO(24, 0), c.pin24 >= 0 ? 1 : 0);
    if (c.pin24 >= 0) {
        EXPECT_EQ(board().direction(c.pin24), "out");
    }
    EXPECT_EQ(GvnAddGPIO(3, 1), c.pin3 >= 0 ? 1 : 0);
    if (c.pin3 >= 0) {
        EXPECT_EQ(board().direction(c.pin3), "in");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EveryBoard, ::testing::ValuesIn(kBoards));

TEST_F(Identification, NamesMatchByteForByte)
{
    install(sim::VirtualBoard::make());
    std::vector<int> results;
    const std::string err = test::stderrOf([&] {
        for (const std::string& name : {std::string("Raspberry Pi"), std::string("Raspberry Pi\n"),
                                        std::string("Le potato"),  // its entry ends with a newline
                                        std::string("Le potato\n"), std::string("le potato\n"), std::string(),
                                        // Longer than the buffer: compared by its first 255 bytes only.
                                        std::string("Raspberry Pi") + std::string(300, 'x'),
                                        // What Armbian writes counts in /run/machine.id only.
                                        std::string("Tinker Board\n")})
            results.push_back(GvnInitBoard(name.c_str()));
    });
    EXPECT_EQ(results, (std::vector<int>{1, 0, 0, 1, 0, 0, 0, 0}));
    std::string refusals;
    for (int i = 0; i < 6; i++)
        refusals += "Unrecognized board type, aborting...\n";
    EXPECT_EQ(err, refusals);
    // Refused while unidentified.
    EXPECT_EQ(GvnAddGPIO(24, 0), 0);
    EXPECT_EQ(GvnWriteGPIO(24, 1), 0);
    EXPECT_TRUE(board().trace().empty());
}

TEST_F(Identification, BoardFileWithoutNewlineIsNotLePotato)
{
    install(sim::VirtualBoard::make().board("Le potato").machineId("Le potato"));
    int result = -1;
    EXPECT_EQ(test::stderrOf([&] { result = GvnInit(); }), "Unrecognized board type, aborting...\n");
    EXPECT_EQ(result, 0);
}

// /run/machine.id as systems write it today: where no table name matches,
// the names Armbian gives the table's boards now identify them, byte for
// byte; GvnGetBoardName still gives the table's name.
struct MachineIdCase {
    const char* board;       // the hardware, a table name without newline
    const char* content;     // what /run/machine.id holds
    const char* identified;  // GvnGetBoardName afterwards; null: not identified
    int pin24;               // the GPIO exported for header pin 24, -1 for none
};

std::ostream& operator<<(std::ostream& os, const MachineIdCase& c)
{
    return os << c.board << " as \"" << c.content << "\"";
}

class MachineIdName : public Identification, public ::testing::WithParamInterface<MachineIdCase> {};

TEST_P(MachineIdName, IdentifiesTheTableBoard)
{
    const MachineIdCase& c = GetParam();
    install(sim::VirtualBoard::make().board(c.board).machineId(c.content));
    int result = -1;
    const std::string err = test::stderrOf([&] { result = GvnInit(); });
    if (c.identified == nullptr) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(err, "Unrecognized board type, aborting...\n");
        EXPECT_STREQ(GvnGetBoardName(), "Unknown");
        return;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(err, "");
    EXPECT_STREQ(GvnGetBoardName(), c.identified);
    EXPECT_TRUE(traced("open /proc/device-tree/model").empty());  // the file was enough
    board().clearTrace();
    ASSERT_EQ(GvnAddGPIO(24, 0), c.pin24 >= 0 ? 1 : 0);
    if (c.pin24 >= 0) {
        EXPECT_EQ(traced("write /sys/class/gpio/export").at(0),
                  "write /sys/class/gpio/export \"" + std::to_string(c.pin24) + "\"");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Today, MachineIdName,
    ::testing::Values(MachineIdCase{"Orange Pi Zero 2", "Orange Pi Zero2\n", "Orange Pi Zero 2\n", 233},
                      MachineIdCase{"Tinkerboard", "Tinker Board\n", "Tinkerboard\n", 255},
                      MachineIdCase{"Nanopi K2", "NanoPi K2\n", "Nanopi K2\n", 219},
                      MachineIdCase{"NanoPi M4", "Nanopi M4\n", "NanoPi M4\n", -1},
                      MachineIdCase{"Raspberry Pi", "Raspberry Pi\n", "Raspberry Pi", 8},
                      MachineIdCase{"Raspberry Pi", "Raspberry Pi 4\n", "Raspberry Pi", 8},
                      MachineIdCase{"Tinkerboard", "Tinker Board", nullptr,
                                    0},  // Armbian's names end with a newline
                      MachineIdCase{"Orange Pi Zero 2", "Orange Pi Zero2", nullptr, 0},
                      MachineIdCase{"Raspberry Pi", "Raspberry Pi 5\n", nullptr, 0}));

// Without a board name in /run/machine.id, the device tree's model names
// the board.
struct ModelCase {
    const char* board;       // the hardware, a table name without newline
    const char* machineId;   // null: no /run/machine.id
    const char* model;       // /proc/device-tree/model without its NUL
    const char* identified;  // GvnGetBoardName afterwards; null: not identified
};

std::ostream& operator<<(std::ostream& os, const ModelCase& c) { return os << c.model; }

class DeviceTreeModel : public Identification, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(DeviceTreeModel, NamesTheBoardWhereTheFileDoesNot)
{
    const ModelCase& c = GetParam();
    sim::BoardBuilder builder = sim::VirtualBoard::make().board(c.board).deviceTreeModel(c.model);
    if (c.machineId)
        builder.machineId(c.machineId);
    else
        builder.noMachineId();
    install(std::move(builder));
    int result = -1;
    const std::string err = test::stderrOf([&] { result = GvnInit(); });
    EXPECT_EQ(result, c.identified ? 1 : 0);
    EXPECT_EQ(err, c.identified ? "" : "Unrecognized board type, aborting...\n");
    EXPECT_STREQ(GvnGetBoardName(), c.identified ? c.identified : "Unknown");
    const std::string model = "/proc/device-tree/model";
    EXPECT_EQ(traced("read " + model), Lines{"read " + model + " \"" + c.model + "\\x00\""});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Models, DeviceTreeModel, ::testing::Values(
    ModelCase{"Raspberry Pi", nullptr, "Raspberry Pi 4 Model B Rev 1.4", "Raspberry Pi"},
    ModelCase{"Raspberry Pi", nullptr, "Raspberry Pi Zero 2 W Rev 1.0", "Raspberry Pi"},
    ModelCase{"Raspberry Pi", "Raspberry Pi 5\n", "Raspberry Pi 5 Model B Rev 1.0", "Raspberry Pi"},
    ModelCase{"Raspberry Pi", nullptr, "Raspberry Pi", nullptr},  // a model follows the name
    ModelCase{"Orange Pi One", nullptr, "Xunlong Orange Pi One", "Orange Pi One\n"},
    ModelCase{"Orange Pi Zero Plus 2", nullptr, "OrangePi Zero Plus2 H3", "Orange Pi Zero Plus 2\n"},
    ModelCase{"NanoPi Air", nullptr, "FriendlyARM NanoPi NEO Air", "NanoPi Air\n"},
    ModelCase{"Tinkerboard", nullptr, "Rockchip RK3288 Asus Tinker Board S", "Tinkerboard\n"},
    ModelCase{"Le potato", "something else\n", "Libre Computer AML-S905X-CC", "Le potato\n"},
    ModelCase{"Orange Pi One", nullptr, "Xunlong Orange Pi PC", nullptr}));
// clang-format on

TEST_F(Identification, BoardFileWinsOverTheModel)
{
    install(sim::VirtualBoard::make().board("Le potato").deviceTreeModel("Xunlong Orange Pi One"));
    ASSERT_EQ(GvnInit(), 1);
    EXPECT_STREQ(GvnGetBoardName(), "Le potato\n");
    EXPECT_TRUE(traced("open /proc/device-tree/model").empty());
}

TEST_F(Identification, IrLineOnlyOnBoardsThatHaveOne)
{
    install("Orange Pi Lite");
    EXPECT_EQ(GvnAddGPIO(50, 1), 1);
    EXPECT_EQ(board().direction(363), "in");

    reinstall(sim::VirtualBoard::make().board("Orange Pi One"));  // same pin map
    ASSERT_EQ(GvnInit(), 1);
    board().clearTrace();
    EXPECT_EQ(GvnAddGPIO(50, 1), 0);
    EXPECT_TRUE(board().trace().empty());
}

TEST_F(Identification, IdentifyingAgainReleasesCachedLines)
{
    install("Le potato");
    GvnAddGPIO(24, 0);
    GvnWriteGPIO(24, 1);
    ASSERT_EQ(board().openDescriptors(), 1);
    EXPECT_EQ(GvnInitBoard("Le potato\n"), 1);
    EXPECT_EQ(board().openDescriptors(), 0);
    EXPECT_FALSE(board().exported(99));

    // A failed identification releases them too.
    GvnAddGPIO(24, 0);
    GvnWriteGPIO(24, 1);
    int result = -1;
    test::stderrOf([&] { result = GvnInitBoard("nothing"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(board().openDescriptors(), 0);
    EXPECT_FALSE(board().exported(99));
}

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

class BoardQueries : public Identification, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(BoardQueries, AnswerFromTheBoardTableWithoutTouchingTheKernel)
{
    const QueryCase& c = GetParam();
    installOrUnidentified(c.board);
    EXPECT_STREQ(GvnGetBoardName(), c.name);
    EXPECT_EQ(GvnPinCount(), c.pins);
    EXPECT_EQ(GvnHasIR(), c.ir);
    EXPECT_EQ(GvnHasButton(), c.button);
    EXPECT_EQ(board().trace(), Lines{});
}

// clang-format off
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
// clang-format on

}  // namespace
