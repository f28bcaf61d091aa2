/*
 * Helpers that run the library, the driver and the ledscroll command against a virtual board and
 * read back what they did. BoardSession owns at most one board through a unique_ptr. install
 * replaces that board, reinstall also resets the library, and identify installs a named board,
 * runs GvnInit and then clears the trace. The free functions pick trace lines by prefix, pull SPI
 * payloads out of them, and build the panel picture a test expects. A helper's misuse is reported
 * on the terminal descriptor, then the process aborts.
 */
#include "board_session.h"

#include <stdio.h>
#include <stdlib.h>

#include "capture.h"
#include "gorvane.h"
#include "ledscroll.h"
#include "max7219.h"

namespace test {

// A mistake in the test itself: said where a person sees it, even during
// a capture.
[[noreturn]] static void misuse(const char* what)
{
    // The terminal descriptor is the standard error the process started with, so this message is
    // seen even while stderr is being captured.
    dprintf(terminalDescriptor(), "board session: %s\n", what);
    abort();
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare reads at most prefix.size() characters, so a text shorter than the prefix simply
    // fails to match.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (startsWith(line, prefix))
            found.push_back(line);
    }
    return found;
}

std::string spiPayload(const std::string& line)
{
    // For a line such as "spi ... tx=0C01 rx=...", start lands just after " tx=" and the payload
    // runs to the next space. With no later space, find returns npos and substr takes the rest of
    // the line.
    const size_t start = line.find(" tx=") + 4;
    return line.substr(start, line.find(' ', start) - start);
}

void resetLibrary()
{
    // A scratch board is built below, and only one board may exist at a time.
    if (sim::VirtualBoard::current() != nullptr)
        misuse("the library is reset with a board installed");
    // The scratch board has no machine id, and it is destroyed when this function returns.
    auto scratch = sim::VirtualBoard::make().noMachineId().build();
    // Whatever GvnInitBoard prints is caught and dropped.
    stderrOf([] { GvnInitBoard(""); });  // releases cached lines, leaves the library unidentified
    GvnSetGPIOInterface(GVN_GPIO_AUTO);
}

CommandRun runCommand(const std::vector<std::string>& args)
{
    // storage keeps the strings alive while argv points into them, and the null entry ends argv as
    // main expects.
    std::vector<std::string> storage = {"ledscroll"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    CommandRun run;
    Output printed =
        capture([&] { run.status = ledscrollMain(static_cast<int>(storage.size()), argv.data()); });
    run.out = std::move(printed.out);
    run.err = std::move(printed.err);
    return run;
}

// Worked example: the text "AB" in the small font fills bitmap columns 0–11. With bitmapColumns
// 16, columns 12–15 stay dark. Each column byte holds one row per bit, with bit 0 as the top row.
std::string expectedPicture(const std::string& text, bool small, int bitmapColumns, int shift, int modules)
{
    const int width = small ? 6 : 8;
    const unsigned char* font = small ? ucSmallFont : ucFont;
    // The bitmap's columns: the glyphs from column 0, dark after them.
    std::vector<unsigned char> columns(bitmapColumns, 0);
    int x = 0;
    for (unsigned char c : text) {
        // A glyph is cut off once the bitmap is full.
        for (int k = 0; k < width && x < bitmapColumns; k++)
            columns[x++] = font[c * width + k];
    }
    std::string picture;
    for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8 * modules; column++) {
            bool lit = false;
            if (column < bitmapColumns)
                lit = (columns[(column + shift) % bitmapColumns] >> row) & 1;
            picture += lit ? '#' : '.';
        }
        picture += '\n';
    }
    return picture;
}

sim::VirtualBoard& BoardSession::install(sim::BoardBuilder builder)
{
    // The old board is destroyed before the new one is built, so two boards never exist together.
    board_.reset();
    board_ = builder.build();
    if (!board_)
        misuse("the builder names no board");
    return *board_;
}

sim::VirtualBoard& BoardSession::reinstall(sim::BoardBuilder builder)
{
    // The board is removed first, because resetLibrary aborts while a board is installed.
    board_.reset();
    resetLibrary();
    return install(std::move(builder));
}

bool BoardSession::identify(const std::string& name, int64_t startTime)
{
    install(sim::VirtualBoard::make().board(name).startTime(startTime));
    const bool identified = GvnInit() == 1;
    // The trace is cleared after GvnInit, so tests see only the calls made after identification.
    board_->clearTrace();
    return identified;
}

sim::VirtualBoard& BoardSession::board() const
{
    if (!board_)
        misuse("no board is installed");
    return *board_;
}

std::vector<std::string> BoardSession::traced(const std::string& prefix) const
{
    return linesStartingWith(board().trace(), prefix);
}

std::vector<std::string> BoardSession::spiPayloads() const
{
    std::vector<std::string> payloads;
    for (const std::string& line : traced("spi "))
        payloads.push_back(spiPayload(line));
    return payloads;
}

}  // namespace test
