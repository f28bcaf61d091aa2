// Running the library, driver and command on the virtual board, with
// nothing of GoogleTest: the test fixtures (board_fixture.h) are built on
// it, and the fuzz targets use it as it is.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "virtual_board.h"

namespace test {

// Where the virtual clock starts unless a test says otherwise.
constexpr int64_t kStartTime = 1000000;

bool startsWith(const std::string& text, const std::string& prefix);

// The lines that start with prefix, in order.
std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix);

// What the SPI transfer a trace line shows sent, in hex ("-" for none).
std::string spiPayload(const std::string& line);

// Forgets whatever an earlier run left in the library: lines it cached
// are released on a scratch board and no board is identified. No board
// may be installed meanwhile.
void resetLibrary();

// What a run of the scroll command printed and returned.
struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs ledscroll with these arguments (argument 0 is added) on the
// installed board, capturing standard output and standard error.
CommandRun runCommand(const std::vector<std::string>& args);

// The picture a text shows on a panel of `modules` modules when the text's
// columns are drawn with the small or the large font and scrolled left by
// `shift` columns in a bitmap `bitmapColumns` wide. Columns past the
// bitmap are dark. '#' lit, '.' dark, one line per row.
std::string expectedPicture(const std::string& text, bool small, int bitmapColumns, int shift, int modules);

// One installed board at a time. A misuse (no board to look at, a builder
// naming no board) is the caller's mistake: it is reported on the terminal
// and aborts.
class BoardSession {
public:
    // Installs the board the builder describes, in place of the one before;
    // the library keeps what it knew.
    sim::VirtualBoard& install(sim::BoardBuilder builder);
    // A new board and a fresh library.
    sim::VirtualBoard& reinstall(sim::BoardBuilder builder);
    // Installs the named board (a table name without its newline) with the
    // clock at startTime, identifies it with GvnInit and starts the trace
    // afresh. False when the library did not recognize it.
    bool identify(const std::string& name, int64_t startTime = kStartTime);
    void remove() { board_.reset(); }

    sim::VirtualBoard& board() const;
    // Trace lines that start with prefix.
    std::vector<std::string> traced(const std::string& prefix) const;
    // What each SPI transfer so far sent, in hex ("-" for none).
    std::vector<std::string> spiPayloads() const;

protected:
    std::unique_ptr<sim::VirtualBoard> board_;
};

}  // namespace test
