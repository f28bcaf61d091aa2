/*
 * Finds the chip, digit row and bit that drive a panel position by undoing the wiring changes of
 * panel_layout.h in reverse order, and reads the words of the four wiring options into a
 * PanelWiring, leaving it untouched on any other word.
 */
#include "panel_layout.h"

namespace sim {

ChainLed ledAt(const PanelWiring& wiring, int chips, int row, int column)
{
    // Undo the changes from the last to the first.
    int x = column, y = row;
    if (wiring.panelRotated) {
        x = 8 * chips - 1 - x;
        y = 7 - y;
    }
    // place counts modules from the left; with the input at the left, chips count from the right,
    // so with 4 chips, place 0 is chip 3.
    const int place = x / 8;
    x %= 8;
    const int chip = wiring.chainInputLeft ? chips - 1 - place : place;
    if (wiring.moduleMirror)
        x = 7 - x;
    // A quarter turn clockwise takes (x, y) to (7 − y, x); back, to (y, 7 − x).
    for (int turn = 0; turn < wiring.moduleRotation / 90; turn++) {
        const int back = y;
        y = 7 - x;
        x = back;
    }
    // Bit 7 is the leftmost column, so x 0 gives bit 7 and x 7 gives bit 0.
    return {chip, y, 7 - x};
}

bool parseModuleRotation(const std::string& word, PanelWiring* wiring)
{
    for (int degrees : {0, 90, 180, 270}) {
        if (word == std::to_string(degrees)) {
            wiring->moduleRotation = degrees;
            return true;
        }
    }
    return false;
}

namespace {

// The value is set only when the word is one of the two; the yes word gives true.
bool either(const std::string& word, const char* no, const char* yes, bool* value)
{
    if (word != no && word != yes)
        return false;
    *value = word == yes;
    return true;
}

}  // namespace

bool parseModuleMirror(const std::string& word, PanelWiring* wiring)
{
    return either(word, "no", "yes", &wiring->moduleMirror);
}

bool parseChainInput(const std::string& word, PanelWiring* wiring)
{
    return either(word, "right", "left", &wiring->chainInputLeft);
}

bool parsePanelRotation(const std::string& word, PanelWiring* wiring)
{
    return either(word, "0", "180", &wiring->panelRotated);
}

}  // namespace sim
