// What a viewer sees on a panel of 8x8 modules wired and mounted as a
// MaxWiring says, worked out one LED at a time from the wiring's
// definition (docs/wiring.md), apart from the driver's own tables.
#pragma once

#include <string>
#include <vector>

#include "max7219.h"
#include "max7219_chain.h"

namespace test {

// Where the LED of controller j of modules, register row y (digit y+1),
// column x (bit 7-x) shows: row and column of the panel.
inline void wiredPlace(const MaxWiring& w, int modules, int j, int y, int x, int* row, int* column)
{
    for (int turn = 0; turn < w.moduleRotation / 90; turn++) {
        const int oldY = y;
        y = x;
        x = 7 - oldY;  // a quarter turn clockwise
    }
    if (w.moduleMirror)
        x = 7 - x;
    int block = w.inputOnLeft ? modules - 1 - j : j;
    if (w.panelTurned) {
        block = modules - 1 - block;
        y = 7 - y;
        x = 7 - x;
    }
    *row = y;
    *column = 8 * block + x;
}

// The picture on such a panel, '#' lit and '.' dark, one line per row.
inline std::string wiredPicture(const sim::Max7219Chain& chain, const MaxWiring& w)
{
    const int modules = chain.chips();
    std::vector<std::string> rows(8, std::string(8 * modules, '.'));
    for (int j = 0; j < modules; j++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                if ((chain.chip(j).rowPattern(y) & (0x80 >> x)) == 0)
                    continue;
                int row, column;
                wiredPlace(w, modules, j, y, x, &row, &column);
                rows[row][column] = '#';
            }
    std::string out;
    for (const std::string& row : rows)
        out += row + "\n";
    return out;
}

}  // namespace test
