// Draws the LED panel in a terminal, redrawn in place, each LED's
// brightness following its chip's intensity.
#pragma once

#include <stdio.h>
#include <string>

#include "max7219_chain.h"
#include "panel_layout.h"

namespace sim {

class PanelView {
public:
    explicit PanelView(FILE* out, const PanelWiring& wiring = PanelWiring()) : out_(out), wiring_(wiring) {}
    // Draws the panel, over the previous drawing when there is one. Does
    // nothing when the panel looks as it did.
    void draw(const Max7219Chain& chain);

    // The drawing for a chain on a panel wired so, with ANSI colours.
    static std::string render(const Max7219Chain& chain, const PanelWiring& wiring = PanelWiring());

private:
    FILE* out_;
    PanelWiring wiring_;
    std::string last_;
};

}  // namespace sim
