/*
 * Runs the scroll command with its output captured, returns the library to an unidentified state
 * between tests, filters the board's trace, and builds the panel picture a test expects from the
 * font tables.
 */
#include "board_fixture.h"

#include "gorvane.h"
#include "ledscroll.h"
#include "max7219.h"

namespace test {

CommandRun runCommand(const std::vector<std::string>& args)
{
    // The vector keeps the strings alive, so the pointers in argv stay valid through the call;
    // argv ends with a null pointer, as main's argument array does.
    std::vector<std::string> storage = {"ledscroll"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    CommandRun run;
    // Flushing first keeps output buffered before this run out of the capture.
    fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.status = ledscrollMain(static_cast<int>(storage.size()), argv.data());
    // Buffered output must reach the descriptors before the capture is read, or it would be lost.
    fflush(stdout);
    fflush(stderr);
    run.err = testing::internal::GetCapturedStderr();
    run.out = testing::internal::GetCapturedStdout();
    return run;
}

void resetLibrary()
{
    // The scratch board stays installed while the empty name is refused, and the refusal message
    // is captured and dropped.
    auto scratch = sim::VirtualBoard::make().noMachineId().build();
    testing::internal::CaptureStderr();
    GvnInitBoard("");  // releases cached lines, leaves the library unidentified
    testing::internal::GetCapturedStderr();
}

std::vector<std::string> BoardTest::traced(const std::string& prefix) const
{
    std::vector<std::string> lines;
    for (const std::string& line : board_->trace()) {
        // A starts-with check: a line shorter than the prefix never matches.
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    }
    return lines;
}

std::string expectedPicture(const std::string& text, bool small, int bitmapColumns, int shift, int modules)
{
    const int width = small ? 6 : 8;
    const unsigned char* font = small ? ucSmallFont : ucFont;
    // The bitmap's columns: the glyphs from column 0, dark after them.
    std::vector<unsigned char> columns(bitmapColumns, 0);
    int x = 0;
    for (unsigned char c : text) {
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

}  // namespace test
