// Draws the LED panel in a terminal as a person in front of it sees it
// (panel_layout.h), redrawn in place, each LED's brightness following its
// chip's intensity.
//
// No line of a drawing is wider than the terminal (a wrapped line would
// throw the redrawing off): a panel too wide for one dot per LED is drawn
// with Braille cells of 2 × 4 LEDs each, and one too wide even for those
// shows its first modules and a "…" at the end of each line.
#pragma once

#include <stdio.h>
#include <string>

#include "max7219_chain.h"
#include "panel_layout.h"

namespace sim {

class PanelView {
public:
    // width: the terminal's columns; 0 asks out's terminal at each drawing
    // (no limit when it is not one).
    explicit PanelView(FILE* out, const PanelWiring& wiring = PanelWiring(), int width = 0)
        : out_(out), wiring_(wiring), width_(width)
    {
    }
    // Draws the panel, over the previous drawing when there is one. Does
    // nothing when the panel looks as it did.
    void draw(const Max7219Chain& chain);

    // The drawing for a chain on a panel wired so, in a terminal of width
    // columns (0: no limit), with ANSI colours.
    static std::string render(const Max7219Chain& chain, const PanelWiring& wiring = PanelWiring(),
                              int width = 0);
    // The columns a drawing's line takes on the screen.
    static int visibleWidth(const std::string& line);

private:
    FILE* out_;
    PanelWiring wiring_;
    int width_;
    std::string last_;
    int lastLines_ = 0;
};

}  // namespace sim
