// The LED panel as an animated GIF (giflib): a frame for each picture the
// chain is sent, each shown until the next one, the LEDs as round dots on a
// dark board, lit ones as bright as their chip's intensity, dark ones
// faintly visible. Frames are kept in memory and written at the end.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "max7219_chain.h"
#include "panel_layout.h"

namespace sim {

class PanelGif {
public:
    explicit PanelGif(const PanelWiring& wiring = PanelWiring()) : wiring_(wiring) {}

    // Pixels of one LED's square, and the board's margin around them.
    static constexpr int kCell = 12;
    static constexpr int kMargin = 6;
    // Palette entries: the board, a dark LED, then a lit LED at each
    // intensity 0–15.
    static constexpr int kBoardColour = 0;
    static constexpr int kDarkColour = 1;
    static constexpr int kLitColour = 2;
    // How long the last frame is shown, in hundredths of a second.
    static constexpr int kLastDelay = 100;

    // The panel as the chain shows it after a latch at time (microseconds).
    // Frames follow what was latched, never how far apart: a frame is a
    // whole picture, taken once every row of every chip has been written
    // since the last one, or, when a row is written again before that, as
    // the panel stood before that latch. A latch of another register
    // (intensity, shutdown, test) between pictures shows at once, but
    // before the first picture only once it lights an LED. A picture like
    // the last frame adds none. Times only set how long each is shown.
    void record(const Max7219Chain& chain, int64_t time);
    // The frames write() would write now: a picture still being sent is
    // the last.
    size_t frames() const { return frames_.size() + (pendingFrame() ? 1 : 0); }

    // Writes the GIF, looping for ever: "" or what failed.
    std::string write(const std::string& path) const;

    // The palette entry of each pixel of a frame whose LEDs have these
    // levels (0 dark, 1 + intensity lit), row after row.
    static std::vector<uint8_t> pixels(const std::vector<uint8_t>& levels, int columns, int rows);
    static int width(int columns) { return 2 * kMargin + columns * kCell; }
    static int height(int rows) { return 2 * kMargin + rows * kCell; }
    // The colour of a palette entry, 0xRRGGBB.
    static uint32_t colour(int entry);

private:
    struct Frame {
        int64_t time;
        std::vector<uint8_t> levels;  // by row, then column
    };
    void take(const std::vector<uint8_t>& levels, int64_t time, bool picture);
    bool pendingFrame() const;
    // Whether some rows of a picture have been sent since the last frame.
    bool sending() const;

    PanelWiring wiring_;
    int columns_ = 0;
    std::vector<Frame> frames_;
    // The rows (bit 0 = row 0) each chip has been sent since the last frame.
    std::vector<uint8_t> rowsSent_;
    // The panel at the last latch, if any.
    bool latched_ = false;
    Frame latest_ = {0, {}};
};

}  // namespace sim
