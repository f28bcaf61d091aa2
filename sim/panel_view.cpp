#include "panel_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace sim {

namespace {

// Red shades of the 256-colour palette, dim to bright, for intensities 0–15.
const int kShades[16] = {52, 52, 88, 88, 124, 124, 160, 160, 196, 196, 196, 203, 203, 209, 209, 210};
const char kDark[] = "\x1b[38;5;236m";
const char kReset[] = "\x1b[0m";
const char kEllipsis[] = "\u2026";

std::string litColour(const Max7219& chip)
{
    return "\x1b[38;5;" + std::to_string(chip.test ? 210 : kShades[chip.intensity & 0x0F]) + "m";
}

// Whether the LED at row, column of the panel is lit, and the chip that
// drives it.
const Max7219& ledChip(const Max7219Chain& chain, const PanelWiring& wiring, int row, int column, bool* lit)
{
    const ChainLed led = ledAt(wiring, chain.chips(), row, column);
    const Max7219& chip = chain.chip(led.chip);
    *lit = (chip.rowPattern(led.row) & (1u << led.bit)) != 0;
    return chip;
}

// One dot per LED, a blank between modules: 9 columns a module after an
// indent of 2.
std::string dots(const Max7219Chain& chain, const PanelWiring& wiring)
{
    std::string out;
    for (int row = 0; row < 8; row++) {
        out += "  ";
        for (int module = 0; module < chain.chips(); module++) {
            for (int column = 0; column < 8; column++) {
                bool lit;
                const Max7219& c = ledChip(chain, wiring, row, 8 * module + column, &lit);
                if (lit)
                    out += litColour(c) + "\u25cf" + kReset;
                else
                    out += std::string(kDark) + "\u00b7" + kReset;
            }
            out += ' ';
        }
        out += '\n';
    }
    return out;
}

// The Braille cell of LED rows top…top+3 and columns left, left+1 of the
// panel: dots 1–3 and 7 are the left column top down, 4–6 and 8 the right.
std::string braille(const Max7219Chain& chain, const PanelWiring& wiring, int top, int left)
{
    static const int kLeftBits[4] = {0x01, 0x02, 0x04, 0x40};
    static const int kRightBits[4] = {0x08, 0x10, 0x20, 0x80};
    int bits = 0;
    for (int r = 0; r < 4; r++) {
        bool lit;
        ledChip(chain, wiring, top + r, left, &lit);
        if (lit)
            bits |= kLeftBits[r];
        ledChip(chain, wiring, top + r, left + 1, &lit);
        if (lit)
            bits |= kRightBits[r];
    }
    // U+2800 + bits in UTF-8.
    std::string cell = "\xe2";
    cell += static_cast<char>(0xA0 + (bits >> 6));
    cell += static_cast<char>(0x80 + (bits & 0x3F));
    return cell;
}

// Two lines of Braille cells, 4 columns a module and a blank between
// modules; the first modules shown columns of the modules that fit, with
// "…" when some are left out. A module is one chip's in every wiring, so
// its cells take that chip's brightness.
std::string cells(const Max7219Chain& chain, const PanelWiring& wiring, int shown)
{
    std::string out;
    for (int top = 0; top < 8; top += 4) {
        for (int module = 0; module < shown; module++) {
            bool lit;
            const Max7219& c = ledChip(chain, wiring, top, 8 * module, &lit);
            if (module > 0)
                out += ' ';
            out += litColour(c);
            for (int left = 0; left < 8; left += 2)
                out += braille(chain, wiring, top, 8 * module + left);
            out += kReset;
        }
        if (shown < chain.chips())
            out += std::string(shown > 0 ? " " : "") + kDark + kEllipsis + kReset;
        out += '\n';
    }
    return out;
}

int terminalWidth(FILE* out)
{
    struct winsize size = {};
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 0;
}

}  // namespace

std::string PanelView::render(const Max7219Chain& chain, const PanelWiring& wiring, int width)
{
    const int chips = chain.chips();
    if (width <= 0 || 2 + 9 * chips <= width)
        return dots(chain, wiring);
    if (5 * chips - 1 <= width)
        return cells(chain, wiring, chips);
    // As many modules as leave room for " …".
    const int shown = std::max(0, (width - 1) / 5);
    return cells(chain, wiring, shown);
}

int PanelView::visibleWidth(const std::string& line)
{
    int columns = 0;
    for (size_t i = 0; i < line.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == 0x1b) {
            // A colour: ESC [ … m.
            while (i < line.size() && line[i] != 'm')
                i++;
        } else if ((c & 0xC0) != 0x80 && c != '\n') {
            columns++;  // each character here takes one column
        }
    }
    return columns;
}

void PanelView::draw(const Max7219Chain& chain)
{
    std::string drawing = render(chain, wiring_, width_ > 0 ? width_ : terminalWidth(out_));
    if (drawing == last_)
        return;
    const int lines = static_cast<int>(std::count(drawing.begin(), drawing.end(), '\n'));
    // Back to the first row of the last drawing, clearing below when this
    // one has fewer lines (the terminal was made narrower).
    if (lastLines_ > 0)
        fprintf(out_, lines < lastLines_ ? "\x1b[%dF\x1b[J" : "\x1b[%dF", lastLines_);
    fputs(drawing.c_str(), out_);
    fflush(out_);
    last_ = drawing;
    lastLines_ = lines;
}

}  // namespace sim
