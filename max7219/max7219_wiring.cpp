// The per-frame remap from a text bitmap to the registers of a chain wired
// or mounted other than the default way.
#include "max7219_wiring.h"

#include <stdint.h>

#include "max7219.h"

namespace {

// Every block turn or flip the keys make, as where register row r, column c
// of a controller shows in the viewer's block: (fr(c), fc(r)) when swapped,
// else (fr(r), fc(c)), fr and fc being an optional 7-minus.
struct BlockTurn {
    bool swap = false;
    bool flipRows = false;
    bool flipColumns = false;
};

struct State {
    bool isDefault = true;
    bool inputOnLeft = false;
    bool panelTurned = false;
    BlockTurn turn;
};

State state;

constexpr unsigned char reversed(unsigned char byte)
{
    unsigned char out = 0;
    for (int bit = 0; bit < 8; bit++)
        if (byte & (1u << bit))
            out = static_cast<unsigned char>(out | (0x80u >> bit));
    return out;
}

struct ReverseTable {
    unsigned char bits[256];
    constexpr ReverseTable() : bits()
    {
        for (int i = 0; i < 256; i++)
            bits[i] = reversed(static_cast<unsigned char>(i));
    }
};
constexpr ReverseTable kReverse;

// out[r] bit 7-c = in[c] bit 7-r: each output row gathers one bit from every
// input byte, byte c landing on bit 7-c without carries.
void transpose(const unsigned char in[8], unsigned char out[8])
{
    uint64_t packed = 0;
    for (int c = 0; c < 8; c++)
        packed |= static_cast<uint64_t>(in[c]) << (8 * c);
    for (int r = 0; r < 8; r++) {
        const uint64_t bits = (packed >> (7 - r)) & 0x0101010101010101ULL;
        out[r] = static_cast<unsigned char>((bits * 0x8040201008040201ULL) >> 56);
    }
}

// Registers from the viewer's block: registers[r] column c shows at the
// viewer's place the turn gives it, so it takes the pixel found there.
void turnBlock(const unsigned char seen[8], const BlockTurn& turn, unsigned char registers[8])
{
    unsigned char rows[8];
    for (int i = 0; i < 8; i++)
        rows[i] = seen[turn.flipRows ? 7 - i : i];
    if (!turn.swap) {
        for (int r = 0; r < 8; r++)
            registers[r] = turn.flipColumns ? kReverse.bits[rows[r]] : rows[r];
        return;
    }
    unsigned char across[8];
    transpose(rows, across);
    for (int r = 0; r < 8; r++)
        registers[r] = across[turn.flipColumns ? 7 - r : r];
}

}  // namespace

int maxSetWiring(const MaxWiring* wiring)
{
    if (wiring == nullptr)
        return -1;
    BlockTurn turn;
    switch (wiring->moduleRotation) {
    case 0: break;
    case 90: turn = {true, false, true}; break;  // (y, x) to (x, 7-y)
    case 180: turn = {false, true, true}; break;
    case 270: turn = {true, true, false}; break;  // (y, x) to (7-x, y)
    default: return -1;
    }
    if (wiring->moduleMirror)
        turn.flipColumns = !turn.flipColumns;
    if (wiring->panelTurned) {
        turn.flipRows = !turn.flipRows;
        turn.flipColumns = !turn.flipColumns;
    }
    state.turn = turn;
    state.inputOnLeft = wiring->inputOnLeft;
    state.panelTurned = wiring->panelTurned;
    state.isDefault =
        wiring->moduleRotation == 0 && !wiring->moduleMirror && !wiring->inputOnLeft && !wiring->panelTurned;
    return 0;
}

namespace max7219 {

bool wiringIsDefault() { return state.isDefault; }

void resetWiring() { state = State(); }

void wiredBlocks(const unsigned char* bitmap, int pitch, int controllers, unsigned char blocks[][8])
{
    for (int j = 0; j < controllers; j++) {
        // The block controller j sits at, counted from the viewer's left.
        const int placed = state.inputOnLeft ? controllers - 1 - j : j;
        const int block = state.panelTurned ? controllers - 1 - placed : placed;
        unsigned char seen[8] = {};
        if (block < pitch)
            for (int row = 0; row < 8; row++)
                seen[row] = bitmap[row * pitch + block];
        turnBlock(seen, state.turn, blocks[j]);
    }
}

}  // namespace max7219
