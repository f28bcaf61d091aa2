// The board table's records against the numbers the table had before it
// became one record per board (legacy_numbers.txt): every pin's GPIO
// number derived from its controller and offset is the number of before,
// in the table and through the library.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "board_fixture.h"
#include "gorvane.h"
#include "gorvane_boards.h"

namespace {

struct Numbers {
    int pins = -1;
    std::map<int, int> gpio;  // by pin, 0 to 50
};

std::map<std::string, Numbers> legacyNumbers()
{
    std::map<std::string, Numbers> boards;
    std::ifstream file(LEGACY_NUMBERS);
    EXPECT_TRUE(file.good()) << LEGACY_NUMBERS;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, pin, value;
        EXPECT_TRUE(std::getline(fields, name, '\t') && std::getline(fields, pin, '\t') &&
                    std::getline(fields, value))
            << line;
        if (pin == "pins")
            boards[name].pins = std::stoi(value);
        else
            boards[name].gpio[std::stoi(pin)] = std::stoi(value);
    }
    return boards;
}

std::string withoutNewline(std::string name)
{
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

TEST(BoardRecords, NumbersAreThoseOfBefore)
{
    const auto before = legacyNumbers();
    ASSERT_EQ(before.size(), static_cast<size_t>(gvn::kBoardCount));
    for (int board = 0; board < gvn::kBoardCount; board++) {
        const std::string name = withoutNewline(gvn::boardName(board));
        SCOPED_TRACE(name);
        const auto it = before.find(name);
        ASSERT_NE(it, before.end());
        EXPECT_EQ(gvn::pinCount(board), it->second.pins);
        ASSERT_EQ(it->second.gpio.size(), 51u);
        for (const auto& [pin, gpio] : it->second.gpio)
            EXPECT_EQ(gvn::pinToGPIO(board, pin), gpio) << "pin " << pin;
        EXPECT_EQ(gvn::hasButton(board), it->second.gpio.at(0) != -1);
        EXPECT_EQ(gvn::hasIR(board), it->second.gpio.at(50) != -1);
    }
}

class RecordNumbers : public test::BoardTest {};

// The library gives the same numbers where the kernel keeps the table's
// bases.
TEST_F(RecordNumbers, LibraryGivesTheNumbersOfBefore)
{
    for (const auto& [name, numbers] : legacyNumbers()) {
        SCOPED_TRACE(name);
        reinstall(name);
        EXPECT_EQ(GvnPinCount(), numbers.pins);
        for (const auto& [pin, gpio] : numbers.gpio)
            EXPECT_EQ(GvnGetGPIONumber(pin), gpio) << "pin " << pin;
    }
}

}  // namespace
