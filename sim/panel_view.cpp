#include "panel_view.h"

namespace sim {

// Red shades of the 256-colour palette, dim to bright, for intensities 0–15.
static const int kShades[16] = {52, 52, 88, 88, 124, 124, 160, 160, 196, 196, 196, 203, 203, 209, 209, 210};

std::string PanelView::render(const Max7219Chain& chain)
{
    std::string out;
    for (int row = 0; row < 8; row++) {
        out += "  ";
        for (int chip = 0; chip < chain.chips(); chip++) {
            const Max7219& c = chain.chip(chip);
            const uint8_t pattern = c.rowPattern(row);
            const int shade = c.test ? 210 : kShades[c.intensity & 0x0F];
            for (int column = 0; column < 8; column++) {
                if (pattern & (0x80 >> column))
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
    std::string drawing = render(chain);
    if (drawing == last_)
        return;
    if (!last_.empty())
        fputs("\x1b[8F", out_);  // back to the first row of the last drawing
    fputs(drawing.c_str(), out_);
    fflush(out_);
    last_ = drawing;
}

}  // namespace sim
