// The GoogleTest fixture for tests that run the library, driver or command
// on the virtual board (board_session.h has the rest).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "board_session.h"
#include "capture.h"
#include "virtual_board.h"

namespace test {

// A fresh, unidentified library before each test; the board is the test's.
class BoardTest : public ::testing::Test, public BoardSession {
protected:
    void SetUp() override { resetLibrary(); }

    using BoardSession::install;
    // Installs the named board (a table name without its newline),
    // identifies it and starts the trace afresh.
    sim::VirtualBoard& install(const std::string& name, int64_t startTime = kStartTime)
    {
        EXPECT_TRUE(identify(name, startTime)) << name << " was not identified";
        return board();
    }
    using BoardSession::reinstall;
    // The same with a fresh library.
    sim::VirtualBoard& reinstall(const std::string& name, int64_t startTime = kStartTime)
    {
        remove();
        resetLibrary();
        return install(name, startTime);
    }
    // The named board identified; for null, the default board left
    // unidentified.
    sim::VirtualBoard& installOrUnidentified(const char* name)
    {
        return name ? install(std::string(name)) : install(sim::VirtualBoard::make());
    }
};

}  // namespace test
