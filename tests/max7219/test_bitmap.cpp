// The text bitmap routines: drawing glyphs into a bitmap and rotating its
// rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "max7219.h"

namespace {

TEST(TextBitmap, LargeAInOneCell)
{
    unsigned char bitmap[8] = {};
    maxDrawString("A", bitmap, 1, 0);
    // With pitch 1 each byte is one row, top row first and column 0 in the top bit; the large font
    // is 8 columns wide, so 0x30 on row 0 lights columns 2 and 3 only.
    const unsigned char expected[8] = {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00};
    EXPECT_EQ(0, memcmp(bitmap, expected, 8));
}

TEST(TextBitmap, OnlyGlyphColumnsChange)
{
    unsigned char bitmap[16];
    memset(bitmap, 0xFF, sizeof bitmap);
    maxDrawString(" ", bitmap, 2, 1);  // six blank columns over a lit bitmap
    for (int row = 0; row < 8; row++) {
        // The small font's blank glyph clears columns 0 to 5. Columns 6 and 7 are the two low bits
        // of byte 0, so that byte reads 0x03, and byte 1 lies past the glyph and keeps 0xFF.
        EXPECT_EQ(bitmap[row * 2], 0x03) << row;
        EXPECT_EQ(bitmap[row * 2 + 1], 0xFF) << row;
    }
}

TEST(TextBitmap, GlyphsContinueAcrossCells)
{
    // The small font's second glyph starts at column 6, inside the first cell.
    unsigned char bitmap[16] = {};
    maxDrawString("!!", bitmap, 2, 1);
    // '!' lights column 3 in rows 0–4 and 6, so columns 3 and 9.
    EXPECT_EQ(bitmap[0], 0x10);
    // Column 9 is the second bit from the top of byte 1, so 0x40.
    EXPECT_EQ(bitmap[1], 0x40);
    // Row 5 lies between the stroke and the dot, so both glyphs leave it dark.
    EXPECT_EQ(bitmap[5 * 2], 0x00);
}

TEST(TextBitmap, TextWiderThanTheBitmapIsCut)
{
    // Three large glyphs into two cells: row 0 ends at the bitmap's edge
    // rather than spilling into row 1.
    unsigned char bitmap[16] = {};
    maxDrawString("AAA", bitmap, 2, 0);
    unsigned char expected[16] = {};
    // Two 8-column glyphs fill the 16 columns exactly, so a third glyph must change nothing.
    maxDrawString("AA", expected, 2, 0);
    EXPECT_EQ(0, memcmp(bitmap, expected, sizeof bitmap));
}

TEST(TextBitmap, ZeroPitchDrawsNothing)
{
    unsigned char guard = 0x5A;
    // With pitch 0 the bitmap has no columns, and the guard byte shows that neither drawing nor
    // scrolling writes to it.
    maxDrawString("HELLO", &guard, 0, 1);
    maxScrollBitmap(&guard, 0, 1);
    EXPECT_EQ(guard, 0x5A);
}

TEST(TextBitmap, ScrollRotatesEachRow)
{
    struct Case {
        int amount;
        unsigned char after[2];
    } cases[] = {
        {1, {0x00, 0x03}},  {-1, {0xC0, 0x00}}, {0, {0x80, 0x01}},  {8, {0x01, 0x80}},
        {-8, {0x01, 0x80}}, {3, {0x00, 0x0C}},  {-3, {0x30, 0x00}},
    };
    // Every row starts with columns 0 and 15 lit, and column x takes the bit from column x +
    // amount, wrapping at 16. So amount 3 lights columns 12 and 13 (0x0C in byte 1), and amounts 8
    // and -8 both just swap the two bytes.
    for (const Case& c : cases) {
        unsigned char bitmap[16];
        for (int row = 0; row < 8; row++) {
            bitmap[2 * row] = 0x80;
            bitmap[2 * row + 1] = 0x01;
        }
        maxScrollBitmap(bitmap, 2, c.amount);
        for (int row = 0; row < 8; row++) {
            EXPECT_EQ(bitmap[2 * row], c.after[0]) << c.amount;
            EXPECT_EQ(bitmap[2 * row + 1], c.after[1]) << c.amount;
        }
    }
}

TEST(TextBitmap, EightSingleStepsRestoreAOneCellRow)
{
    unsigned char bitmap[8] = {0x81, 0x42, 0x24, 0x18, 0xF0, 0x0F, 0xAA, 0x55};
    unsigned char original[8];
    memcpy(original, bitmap, 8);
    for (int i = 0; i < 8; i++)
        maxScrollBitmap(bitmap, 1, 1);
    EXPECT_EQ(0, memcmp(bitmap, original, 8));
}

TEST(TextBitmap, LargeAmountsActAsRepeatedSteps)
{
    const int pitch = 3;
    unsigned char start[8 * pitch];
    for (int i = 0; i < 8 * pitch; i++)
        start[i] = static_cast<unsigned char>(i * 37 + 11);
    // Negative and extreme amounts reduce to forward steps: -9 gives (-9 % 24 + 24) % 24 = 15
    // steps, INT_MAX gives 7 and INT_MIN gives 16.
    for (int amount : {9, 13, 24, 25, 100, -9, -17, -24, -100, INT_MAX, INT_MIN}) {
        unsigned char once[8 * pitch];
        unsigned char stepped[8 * pitch];
        memcpy(once, start, sizeof start);
        memcpy(stepped, start, sizeof start);
        maxScrollBitmap(once, pitch, amount);
        // The row is 24 columns wide: |amount| mod 24 single steps.
        const int steps = static_cast<int>(((amount % 24) + 24) % 24);
        for (int i = 0; i < steps; i++)
            maxScrollBitmap(stepped, pitch, 1);
        EXPECT_EQ(0, memcmp(once, stepped, sizeof once)) << amount;
    }
}

// Bit x of a row of a text bitmap, column 0 the most significant bit of
// byte 0.
bool pixel(const unsigned char* row, int x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

// Bytes that look like nothing in particular, the same on every run.
std::vector<unsigned char> scrambled(size_t count, unsigned seed)
{
    std::vector<unsigned char> bytes(count);
    for (unsigned char& b : bytes) {
        // This is a linear congruential step. Taking bits 16 to 23 of the state avoids its
        // short-period low bits, and the same seed always yields the same bytes.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    return bytes;
}

TEST(TextBitmap, RowsOfAnyWidthRotateAsBitStrings)
{
    for (int pitch : {1, 2, 7, 8, 9, 15, 16, 17, 24, 31, 64, 255}) {
        const int width = 8 * pitch;
        const std::vector<unsigned char> start = scrambled(8 * pitch, static_cast<unsigned>(pitch));
        // For each pitch, amounts from -8 to 8 cover shifts smaller than one byte, exactly one
        // byte, and in both directions.
        for (int amount = -8; amount <= 8; amount++) {
            std::vector<unsigned char> bitmap = start;
            maxScrollBitmap(bitmap.data(), pitch, amount);
            for (int row = 0; row < 8; row++) {
                const unsigned char* before = start.data() + row * pitch;
                const unsigned char* after = bitmap.data() + row * pitch;
                for (int x = 0; x < width; x++) {
                    // Column x takes the bit from column x + amount modulo the row width, kept
                    // non-negative; at pitch 1 with amount -1, column 0 reads column 7.
                    const int from = ((x + amount) % width + width) % width;
                    ASSERT_EQ(pixel(after, x), pixel(before, from))
                        << "pitch " << pitch << " amount " << amount << " row " << row << " column " << x;
                }
            }
        }
    }
}

TEST(TextBitmap, GlyphColumnsLandAtTheirColumnsInWideBitmaps)
{
    // Texts ending in every position within a cell, some wider than the
    // bitmap, over a bitmap whose other columns must keep their bits.
    for (unsigned char small : {1, 0}) {
        const int glyphWidth = small ? 6 : 8;
        const unsigned char* font = small ? ucSmallFont : ucFont;
        // Pitch 255 is the largest that fits the unsigned char that maxDrawString takes.
        for (int pitch : {1, 2, 3, 5, 16, 64, 255}) {
            for (int length : {1, 2, 3, 4, 7, pitch, pitch + 3, 2 * pitch}) {
                std::string text;
                for (int i = 0; i < length; i++)
                    text += static_cast<char>(1 + (i * 37 + pitch) % 127);
                const std::vector<unsigned char> start = scrambled(8 * pitch, static_cast<unsigned>(length));
                std::vector<unsigned char> bitmap = start;
                maxDrawString(text.c_str(), bitmap.data(), static_cast<unsigned char>(pitch), small);

                // Drawing stops at the bitmap's edge: the small font at pitch 1 with two glyphs
                // gives min(12, 8) = 8 drawn columns.
                const int drawn = std::min(glyphWidth * length, 8 * pitch);
                for (int row = 0; row < 8; row++) {
                    for (int x = 0; x < 8 * pitch; x++) {
                        // Columns past the drawn text must keep their scrambled bits.
                        bool expected = pixel(start.data() + row * pitch, x);
                        if (x < drawn) {
                            const unsigned char code = static_cast<unsigned char>(text[x / glyphWidth]);
                            // In the font, each glyph is glyphWidth column bytes, one per column,
                            // with bit n lighting row n.
                            expected = (font[code * glyphWidth + x % glyphWidth] >> row) & 1;
                        }
                        ASSERT_EQ(pixel(bitmap.data() + row * pitch, x), expected)
                            << "font " << glyphWidth << " pitch " << pitch << " length " << length << " row "
                            << row << " column " << x;
                    }
                }
            }
        }
    }
}

}  // namespace
