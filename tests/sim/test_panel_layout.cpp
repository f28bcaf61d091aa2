// Where the panel's wiring puts each LED of the chain, and the view and the
// GIF drawing through it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "max7219_chain.h"
#include "panel_layout.h"
#include "panel_view.h"

namespace {

using sim::ChainLed;
using sim::PanelWiring;

PanelWiring wiring(int rotation, bool mirror, bool left, bool upsideDown)
{
    PanelWiring w;
    w.moduleRotation = rotation;
    w.moduleMirror = mirror;
    w.chainInputLeft = left;
    w.panelRotated = upsideDown;
    return w;
}

std::vector<PanelWiring> everyWiring()
{
    std::vector<PanelWiring> all;
    for (int rotation : {0, 90, 180, 270})
        for (bool mirror : {false, true})
            for (bool left : {false, true})
                for (bool upsideDown : {false, true})
                    all.push_back(wiring(rotation, mirror, left, upsideDown));
    return all;
}

std::string name(const PanelWiring& w)
{
    return std::to_string(w.moduleRotation) + (w.moduleMirror ? " mirrored" : "") +
           (w.chainInputLeft ? " left" : " right") + (w.panelRotated ? " upside down" : "");
}

// Where chip's (row, bit) shows, found through ledAt.
std::pair<int, int> placeOf(const PanelWiring& w, int chips, int chip, int row, int bit)
{
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8 * chips; x++) {
            const ChainLed led = sim::ledAt(w, chips, y, x);
            if (led.chip == chip && led.row == row && led.bit == bit)
                return {y, x};
        }
    return {-1, -1};
}

// Every LED of the panel is driven by exactly one of the chain's.
TEST(PanelLayout, EveryWiringPlacesEachLedOnce)
{
    for (const PanelWiring& w : everyWiring()) {
        std::set<std::vector<int>> seen;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 24; x++) {
                const ChainLed led = sim::ledAt(w, 3, y, x);
                ASSERT_GE(led.chip, 0) << name(w);
                ASSERT_LT(led.chip, 3) << name(w);
                ASSERT_GE(led.row, 0) << name(w);
                ASSERT_LT(led.row, 8) << name(w);
                ASSERT_GE(led.bit, 0) << name(w);
                ASSERT_LT(led.bit, 8) << name(w);
                seen.insert({led.chip, led.row, led.bit});
            }
        EXPECT_EQ(seen.size(), 3u * 64) << name(w);
    }
}

// Where the first LED of chip 0 (digit register 1, bit 7) and the one
// beside it (bit 6) show on a panel of three modules, for each wiring:
// (row, column) from the top left as a person in front sees it.
TEST(PanelLayout, CornerLedsOfTheFirstChip)
{
    struct Case {
        PanelWiring wiring;
        std::pair<int, int> first, beside;
    };
    const Case cases[] = {
        {wiring(0, false, false, false), {0, 0}, {0, 1}},
        {wiring(90, false, false, false), {0, 7}, {1, 7}},
        {wiring(180, false, false, false), {7, 7}, {7, 6}},
        {wiring(270, false, false, false), {7, 0}, {6, 0}},
        {wiring(0, true, false, false), {0, 7}, {0, 6}},
        {wiring(90, true, false, false), {0, 0}, {1, 0}},
        {wiring(180, true, false, false), {7, 0}, {7, 1}},
        {wiring(270, true, false, false), {7, 7}, {6, 7}},
        {wiring(0, false, true, false), {0, 16}, {0, 17}},
        {wiring(90, false, true, false), {0, 23}, {1, 23}},
        {wiring(0, false, false, true), {7, 23}, {7, 22}},
        {wiring(90, false, false, true), {7, 16}, {6, 16}},
        {wiring(0, true, true, true), {7, 0}, {7, 1}},
        {wiring(270, true, true, true), {0, 0}, {1, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placeOf(c.wiring, 3, 0, 0, 7), c.first) << name(c.wiring);
        EXPECT_EQ(placeOf(c.wiring, 3, 0, 0, 6), c.beside) << name(c.wiring);
    }
}

// A panel turned upside down is its modules turned half-way round with the
// data entering at the other end: the two words for one panel.
TEST(PanelLayout, UpsideDownIsHalfTurnedModulesFromTheOtherEnd)
{
    for (const PanelWiring& w : everyWiring()) {
        if (!w.panelRotated)
            continue;
        const PanelWiring same =
            wiring((w.moduleRotation + 180) % 360, w.moduleMirror, !w.chainInputLeft, false);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 16; x++) {
                const ChainLed a = sim::ledAt(w, 2, y, x), b = sim::ledAt(same, 2, y, x);
                EXPECT_EQ(std::vector<int>({a.chip, a.row, a.bit}), std::vector<int>({b.chip, b.row, b.bit}))
                    << name(w) << " at " << y << "," << x;
            }
    }
}

TEST(PanelLayout, OptionWords)
{
    PanelWiring w;
    EXPECT_TRUE(sim::parseModuleRotation("270", &w));
    EXPECT_EQ(w.moduleRotation, 270);
    EXPECT_TRUE(sim::parseModuleMirror("yes", &w));
    EXPECT_TRUE(sim::parseChainInput("left", &w));
    EXPECT_TRUE(sim::parsePanelRotation("180", &w));
    EXPECT_TRUE(w.moduleMirror && w.chainInputLeft && w.panelRotated);
    for (const char* bad : {"", "45", "-90", "360", "090", " 90", "90 ", "yes"})
        EXPECT_FALSE(sim::parseModuleRotation(bad, &w)) << bad;
    for (const char* bad : {"", "1", "true", "Yes", "no "})
        EXPECT_FALSE(sim::parseModuleMirror(bad, &w)) << bad;
    for (const char* bad : {"", "Right", "top", "l"})
        EXPECT_FALSE(sim::parseChainInput(bad, &w)) << bad;
    for (const char* bad : {"", "90", "270", "-180"})
        EXPECT_FALSE(sim::parsePanelRotation(bad, &w)) << bad;
    EXPECT_EQ(w.moduleRotation, 270);
    EXPECT_TRUE(w.moduleMirror && w.chainInputLeft && w.panelRotated);
}

// Sends one word to every chip of the chain and latches it.
void send(sim::Max7219Chain& chain, uint8_t address, const std::vector<uint8_t>& data)
{
    for (uint8_t byte : data) {
        chain.shiftIn(address);
        chain.shiftIn(byte);
    }
    chain.latch();
}

// The terminal's dots, '#' lit and '.' dark, one line per row.
std::string dots(const std::string& drawing)
{
    std::string out;
    for (size_t i = 0; i < drawing.size();) {
        if (drawing.compare(i, 3, "\u25cf") == 0) {
            out += '#';
            i += 3;
        } else if (drawing.compare(i, 2, "\u00b7") == 0) {
            out += '.';
            i += 2;
        } else {
            if (drawing[i] == '\n')
                out += '\n';
            i++;
        }
    }
    return out;
}

// The terminal view places the LEDs by the wiring: chip 0 (the first word
// shifted) lights its top row's bit 7 alone, chip 1 its whole top row.
TEST(PanelLayout, ViewDrawsThePanelAsWired)
{
    sim::Max7219Chain chain(2);
    send(chain, 0x0C, {1, 1});
    send(chain, 0x0B, {7, 7});
    for (uint8_t row = 1; row <= 8; row++)
        send(chain, row, row == 1 ? std::vector<uint8_t>{0x80, 0xFF} : std::vector<uint8_t>{0, 0});
    auto rows = [](const std::string& row, int times) {
        std::string out;
        for (int i = 0; i < times; i++)
            out += row + "\n";
        return out;
    };
    const std::string dark = rows("................", 7);
    struct Case {
        PanelWiring wiring;
        std::string picture;
    };
    const Case cases[] = {
        {wiring(0, false, false, false), "#.......########\n" + dark},
        {wiring(0, false, true, false), "#########.......\n" + dark},
        {wiring(0, true, false, false), ".......#########\n" + dark},
        {wiring(90, false, false, false), rows(".......#.......#", 1) + rows("...............#", 7)},
        {wiring(0, false, false, true), dark + "########.......#\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dots(sim::PanelView::render(chain, c.wiring)), c.picture) << name(c.wiring);
    // The default wiring draws as the chain's own picture.
    std::string picture = chain.picture();
    EXPECT_EQ(dots(sim::PanelView::render(chain)), picture);
}

}  // namespace
