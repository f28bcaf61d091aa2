// Draws the LED panel in a terminal, redrawn in place, each LED's
// brightness following its chip's intensity.
#pragma once

#include <stdio.h>
#include <string>

#include "max7219_chain.h"

namespace sim {

class PanelView {
public:
    explicit PanelView(FILE* out) : out_(out) {}
    // Draws the panel, over the previous drawing when there is one. Does
    // nothing when the panel looks as it did.
    void draw(const Max7219Chain& chain);

    // The drawing for a chain, with ANSI colours.
    static std::string render(const Max7219Chain& chain);

private:
    FILE* out_;
    std::string last_;
};

}  // namespace sim
