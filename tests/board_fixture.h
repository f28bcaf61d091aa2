// Helpers for tests that run the library, driver or command on the virtual
// board.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "virtual_board.h"

namespace test {

// What a run of the scroll command printed and returned.
struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs ledscroll with these arguments (argument 0 is added) on the
// installed board, capturing standard output and standard error.
CommandRun runCommand(const std::vector<std::string>& args);

// Forgets whatever an earlier test left in the library: lines it cached
// are released on a scratch board and no board is identified.
void resetLibrary();

// A fresh, unidentified library before each test; the board is the test's.
class BoardTest : public ::testing::Test {
protected:
    void SetUp() override { resetLibrary(); }

    sim::VirtualBoard& install(sim::BoardBuilder builder)
    {
        board_ = builder.build();
        EXPECT_NE(board_, nullptr);
        return *board_;
    }
    // A new board and a fresh library, within one test.
    sim::VirtualBoard& reinstall(sim::BoardBuilder builder)
    {
        board_.reset();
        resetLibrary();
        return install(std::move(builder));
    }
    sim::VirtualBoard& board() { return *board_; }

    // Trace lines that start with prefix.
    std::vector<std::string> traced(const std::string& prefix) const;

    std::unique_ptr<sim::VirtualBoard> board_;
};

// The picture a text shows on a panel of `modules` modules when the text's
// columns are drawn with font (glyph width `width`) and scrolled left by
// `shift` columns in a bitmap `bitmapColumns` wide. Columns past the
// bitmap are dark. '#' lit, '.' dark, one line per row.
std::string expectedPicture(const std::string& text, bool small, int bitmapColumns, int shift, int modules);

}  // namespace test
