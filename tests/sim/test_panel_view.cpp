// The terminal view of the panel: each LED as the chain shows it, and no
// line wider than the terminal, however many modules.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <regex>
#include <string>
#include <vector>

#include "max7219_chain.h"
#include "panel_view.h"

namespace {

// A chain with every module on, each row of each module lit after a pattern
// of its own.
void light(sim::Max7219Chain& chain)
{
    auto send = [&](int register_, int chipData) {
        for (int c = 0; c < chain.chips(); c++) {
            chain.shiftIn(static_cast<uint8_t>(register_));
            chain.shiftIn(static_cast<uint8_t>(chipData < 0 ? (c * 37 + register_ * 11) ^ 0x5A : chipData));
        }
        chain.latch();
    };
    send(0x0C, 1);
    send(0x0B, 7);
    send(0x0F, 0);
    for (int row = 1; row <= 8; row++)
        send(row, -1);
}

// A drawing's lines as the screen shows them: colours taken out, one
// string of characters (code points, UTF-8) per line.
std::vector<std::u32string> screenLines(const std::string& drawing)
{
    const std::string plain = std::regex_replace(drawing, std::regex("\x1b\\[[0-9;]*[A-Za-z]"), "");
    std::vector<std::u32string> lines(1);
    for (size_t i = 0; i < plain.size();) {
        const unsigned char c = static_cast<unsigned char>(plain[i]);
        if (c == '\n') {
            lines.emplace_back();
            i++;
            continue;
        }
        char32_t point = c;
        size_t length = 1;
        if (c >= 0xF0) {
            point = c & 0x07, length = 4;
        } else if (c >= 0xE0) {
            point = c & 0x0F, length = 3;
        } else if (c >= 0xC0) {
            point = c & 0x1F, length = 2;
        }
        for (size_t k = 1; k < length && i + k < plain.size(); k++)
            point = point << 6 | (static_cast<unsigned char>(plain[i + k]) & 0x3F);
        lines.back() += point;
        i += length;
    }
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

// The LEDs a drawing shows, '#' lit and '.' dark, row after row, as many
// columns as it shows; "" when it is neither form.
std::string ledsShown(const std::vector<std::u32string>& lines)
{
    std::string rows[8];
    if (lines.size() == 8) {
        for (int r = 0; r < 8; r++) {
            for (char32_t c : lines[r]) {
                if (c == U'\u25cf' || c == U'\u00b7')
                    rows[r] += c == U'\u25cf' ? '#' : '.';
            }
        }
    } else if (lines.size() == 2) {
        // Braille: dots 1–3 and 7 the left column top down, 4–6 and 8 the right.
        static const int kLeft[4] = {0x01, 0x02, 0x04, 0x40}, kRight[4] = {0x08, 0x10, 0x20, 0x80};
        for (int half = 0; half < 2; half++) {
            for (char32_t c : lines[half]) {
                if (c < 0x2800 || c > 0x28FF)
                    continue;
                const int bits = static_cast<int>(c - 0x2800);
                for (int r = 0; r < 4; r++) {
                    rows[half * 4 + r] += bits & kLeft[r] ? '#' : '.';
                    rows[half * 4 + r] += bits & kRight[r] ? '#' : '.';
                }
            }
        }
    } else {
        return "";
    }
    std::string out;
    for (const std::string& row : rows)
        out += row + "\n";
    return out;
}

std::string chainLeds(const sim::Max7219Chain& chain, int modules)
{
    std::string out;
    for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8 * modules; column++)
            out += chain.lit(row, column) ? '#' : '.';
        out += "\n";
    }
    return out;
}

struct Fit {
    int modules;
    int width;  // 0: no limit
    int shown;  // modules shown
    bool dots;  // one dot per LED, else Braille cells
};

class PanelViewFit : public ::testing::TestWithParam<Fit> {};

TEST_P(PanelViewFit, EveryLineFitsAndShowsTheLeds)
{
    const Fit f = GetParam();
    sim::Max7219Chain chain(f.modules);
    light(chain);
    const std::vector<std::u32string> lines = screenLines(sim::PanelView::render(chain, sim::PanelWiring(), f.width));
    ASSERT_EQ(lines.size(), f.dots ? 8u : 2u);
    for (const std::u32string& line : lines) {
        if (f.width > 0) {
            EXPECT_LE(static_cast<int>(line.size()), f.width);
        }
        // Modules left out are said to be.
        EXPECT_EQ(!line.empty() && line.back() == U'\u2026', f.shown < f.modules);
    }
    EXPECT_EQ(ledsShown(lines), chainLeds(chain, f.shown));
}

INSTANTIATE_TEST_SUITE_P(Widths, PanelViewFit,
                         ::testing::Values(Fit{4, 0, 4, true}, Fit{8, 0, 8, true}, Fit{4, 80, 4, true},
                                           Fit{8, 80, 8, true}, Fit{8, 74, 8, true}, Fit{8, 73, 8, false},
                                           Fit{8, 40, 8, false}, Fit{8, 39, 8, false}, Fit{8, 38, 7, false},
                                           Fit{4, 19, 4, false}, Fit{4, 18, 3, false}, Fit{64, 80, 15, false},
                                           Fit{64, 319, 64, false}, Fit{2, 5, 0, false}));

// Redrawn over itself: back as many lines as the last drawing had.
TEST(PanelViewDraw, RedrawsInPlaceInANarrowTerminal)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    sim::Max7219Chain chain(8);
    {
        sim::PanelView view(out, sim::PanelWiring(), 40);
        view.draw(chain);
        light(chain);
        view.draw(chain);
        view.draw(chain);  // unchanged: nothing drawn
    }
    fclose(out);
    const std::string written(buffer, size);
    free(buffer);
    EXPECT_EQ(screenLines(written).size(), 4u);
    EXPECT_NE(written.find("\x1b[2F"), std::string::npos);
    EXPECT_EQ(written.find("\x1b[8F"), std::string::npos);
}

}  // namespace
