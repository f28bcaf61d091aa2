// Where each LED of the chain sits on the panel, as a person in front of it
// sees it, for the ways a row of 8×8 modules is wired and mounted.
//
// The default wiring: chip 0 (farthest from the data input) is the leftmost
// module, so the data enters at the right; a chip's digit register r (1–8)
// is row r−1 counted from the top, and bit 7 of it the leftmost LED. Every
// other wiring is that one changed, in this order:
//   - moduleRotation: each module turned 90, 180 or 270 degrees clockwise
//     in its place;
//   - moduleMirror: each module, as it then stands, mirrored left to right;
//   - chainInputLeft: the data enters at the left, so chip 0 is the
//     rightmost module;
//   - panelRotated: the whole panel turned 180 degrees (mounted upside
//     down).
// The terminal view and the GIF both place the LEDs through this unit.
#pragma once

#include <string>

namespace sim {

struct PanelWiring {
    int moduleRotation = 0;  // 0, 90, 180 or 270
    bool moduleMirror = false;
    bool chainInputLeft = false;
    bool panelRotated = false;
};

// An LED as the chain drives it: chip, row (digit register row + 1) and bit.
struct ChainLed {
    int chip;
    int row;  // 0–7
    int bit;  // 7–0
};

// What drives the LED at row 0–7 (from the top) and column
// 0…8·chips−1 (from the left) of a panel of chips modules wired so.
ChainLed ledAt(const PanelWiring& wiring, int chips, int row, int column);

// The options' words, as ledscroll's configuration spells them: "0",
// "90", "180", "270"; "no", "yes"; "right", "left"; "0", "180". False,
// the wiring untouched, for any other word.
bool parseModuleRotation(const std::string& word, PanelWiring* wiring);
bool parseModuleMirror(const std::string& word, PanelWiring* wiring);
bool parseChainInput(const std::string& word, PanelWiring* wiring);
bool parsePanelRotation(const std::string& word, PanelWiring* wiring);

}  // namespace sim
