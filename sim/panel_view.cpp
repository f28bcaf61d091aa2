/*
 * Renders a MAX7219 chain as eight rows of coloured dots and writes them to a terminal. draw
 * reuses render's text and keeps the last drawing, both to skip unchanged frames and to move the
 * cursor back over the previous one.
 */
#include "panel_view.h"

namespace sim {

// Red shades of the 256-colour palette, dim to bright, for intensities 0–15.
static const int kShades[16] = {52, 52, 88, 88, 124, 124, 160, 160, 196, 196, 196, 203, 203, 209, 209, 210};

std::string PanelView::render(const Max7219Chain& chain, const PanelWiring& wiring)
{
    std::string out;
    for (int row = 0; row < 8; row++) {
        out += "  ";
        for (int module = 0; module < chain.chips(); module++) {
            for (int column = 0; column < 8; column++) {
                const ChainLed led = ledAt(wiring, chain.chips(), row, 8 * module + column);
                const Max7219& c = chain.chip(led.chip);
                // Test mode forces the brightest shade. Otherwise the low four bits of intensity
                // index kShades, so intensity 4 gives shade 124 and 20 wraps to the same.
                const int shade = c.test ? 210 : kShades[c.intensity & 0x0F];
                if (c.rowPattern(led.row) & (1u << led.bit))
                    out += "\x1b[38;5;" + std::to_string(shade) + "m\u25cf\x1b[0m";
                else
                    out += "\x1b[38;5;236m\u00b7\x1b[0m";
            }
            out += ' ';
        }
        out += '\n';
    }
    return out;
}

void PanelView::draw(const Max7219Chain& chain)
{
    std::string drawing = render(chain, wiring_);
    if (drawing == last_)
        return;
    if (!last_.empty())
        fputs("\x1b[8F", out_);  // back to the first row of the last drawing
    fputs(drawing.c_str(), out_);
    fflush(out_);
    last_ = drawing;
}

}  // namespace sim
