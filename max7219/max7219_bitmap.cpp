// Text bitmaps: rendering text with the two fonts, and sideways rotation.
#include "max7219.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

// Base letters of the UTF-8 encoded Latin letters U+00C0–U+017F; '.' where
// the character is not a letter with a diacritic.
static const char kLatinBase[] = "AAAAAA.CEEEEIIII"
                                 "DNOOOOO.OUUUUY.."
                                 "aaaaaa.ceeeeiiii"
                                 "dnooooo.ouuuuy.y"
                                 "AaAaAaCcCcCcCcDd"
                                 "DdEeEeEeEeEeGgGg"
                                 "GgGgHhHhIiIiIiIi"
                                 "Ii..JjKk.LlLlLlL"
                                 "lLlNnNnNn...OoOo"
                                 "Oo..RrRrRrSsSsSs"
                                 "SsTtTtTtUuUuUuUu"
                                 "UuUuWwYyYZzZzZz.";
static_assert(sizeof kLatinBase == 0x180 - 0xC0 + 1, "one entry per code point");

// The glyph code for the character at text, and how many bytes it takes.
static unsigned char glyphCode(const unsigned char* text, int* length)
{
    *length = 1;
    unsigned char lead = text[0];
    if (lead < 0x80)
        return lead;
    if (lead >= 0xC3 && lead <= 0xC5 && (text[1] & 0xC0) == 0x80) {
        int codePoint = ((lead & 0x1F) << 6) | (text[1] & 0x3F);
        char base = kLatinBase[codePoint - 0xC0];
        if (base != '.') {
            *length = 2;
            return static_cast<unsigned char>(base);
        }
    }
    return ' ';  // no glyph: blank columns
}

// Writes the glyph columns gathered for one 8-column cell into its eight
// row bytes. columns holds the column byte for column k of the cell in its
// byte k; only the columns in covered (bit 0x80 >> k for column k) change.
static void writeCell(unsigned char* cell, int pitch, uint64_t columns, unsigned char covered)
{
    for (int row = 0; row < 8; row++) {
        // Bit `row` of every column byte, column 0 to the most significant
        // bit: each byte's bit lands in a bit of its own, no carries.
        const uint64_t bits = (columns >> row) & 0x0101010101010101ULL;
        const unsigned char line = static_cast<unsigned char>((bits * 0x8040201008040201ULL) >> 56);
        unsigned char& byte = cell[row * pitch];
        byte = static_cast<unsigned char>((byte & ~covered) | (line & covered));
    }
}

void maxDrawString(const char* text, unsigned char* bitmap, unsigned char pitch, unsigned char small)
{
    const unsigned char* font = small ? ucSmallFont : ucFont;
    const int width = small ? 6 : 8;
    const int columns = 8 * pitch;

    // Glyph columns are gathered a cell at a time and written row by row
    // when the cell is full or the text ends.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int x = 0;
    uint64_t gathered = 0;
    unsigned char covered = 0;
    while (*p != '\0' && x < columns) {
        int length;
        const unsigned char* glyph = font + glyphCode(p, &length) * width;
        p += length;
        for (int k = 0; k < width && x < columns; k++, x++) {
            const int column = x % 8;
            gathered |= static_cast<uint64_t>(glyph[k]) << (8 * column);
            covered |= static_cast<unsigned char>(0x80 >> column);
            if (column == 7) {
                writeCell(bitmap + x / 8, pitch, gathered, covered);
                gathered = 0;
                covered = 0;
            }
        }
    }
    if (covered != 0)
        writeCell(bitmap + x / 8, pitch, gathered, covered);
}

// Eight row bytes as one word, the row's first byte most significant, so a
// shift of the word moves bits across byte boundaries as along the row.
static uint64_t loadWord(const unsigned char* bytes)
{
    uint64_t word;
    memcpy(&word, bytes, sizeof word);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

static void storeWord(unsigned char* bytes, uint64_t word)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    memcpy(bytes, &word, sizeof word);
}

// The 8 rows lie one after the other, so the bitmap is shifted as one bit
// string of 8·pitch bytes, eight bytes at a time, and then the bits that
// crossed into a neighbouring row are put back into their own row's end.

// Rotates every row left by 1–7 bits.
static void rotateRowsLeft(unsigned char* bitmap, int pitch, int bits)
{
    unsigned char first[8];
    for (int r = 0; r < 8; r++)
        first[r] = bitmap[r * pitch];

    const int size = 8 * pitch;
    int i = 0;
    for (; i + 8 < size; i += 8)
        storeWord(bitmap + i, (loadWord(bitmap + i) << bits) | (bitmap[i + 8] >> (8 - bits)));
    for (; i < size - 1; i++)
        bitmap[i] = static_cast<unsigned char>((bitmap[i] << bits) | (bitmap[i + 1] >> (8 - bits)));
    bitmap[size - 1] = static_cast<unsigned char>(bitmap[size - 1] << bits);

    // Each row's last byte took its low bits from the next row's first.
    const unsigned char kept = static_cast<unsigned char>(0xFF << bits);
    for (int r = 0; r < 8; r++) {
        unsigned char& last = bitmap[r * pitch + pitch - 1];
        last = static_cast<unsigned char>((last & kept) | (first[r] >> (8 - bits)));
    }
}

// Rotates every row right by 1–7 bits, from the bitmap's end.
static void rotateRowsRight(unsigned char* bitmap, int pitch, int bits)
{
    unsigned char last[8];
    for (int r = 0; r < 8; r++)
        last[r] = bitmap[r * pitch + pitch - 1];

    int i = 8 * pitch - 1;  // the rightmost byte not yet shifted
    for (; i - 8 >= 0; i -= 8) {
        const uint64_t word = loadWord(bitmap + i - 7);
        storeWord(bitmap + i - 7, (word >> bits) | (static_cast<uint64_t>(bitmap[i - 8]) << (64 - bits)));
    }
    for (; i > 0; i--)
        bitmap[i] = static_cast<unsigned char>((bitmap[i] >> bits) | (bitmap[i - 1] << (8 - bits)));
    bitmap[0] = static_cast<unsigned char>(bitmap[0] >> bits);

    // Each row's first byte took its high bits from the previous row's last.
    const unsigned char kept = static_cast<unsigned char>(0xFF >> bits);
    for (int r = 0; r < 8; r++) {
        unsigned char& first = bitmap[r * pitch];
        first = static_cast<unsigned char>((first & kept) | (last[r] << (8 - bits)));
    }
}

void maxScrollBitmap(unsigned char* bitmap, int pitch, int amount)
{
    if (pitch <= 0)
        return;
    // Any amount acts as that many single steps: reduce it to one left
    // rotation of whole bytes and bits within the row's width.
    const long long width = 8LL * pitch;
    long long left = amount % width;
    if (left < 0)
        left += width;
    if (left == 0)
        return;
    const long long right = width - left;
    if (right < 8) {
        rotateRowsRight(bitmap, pitch, static_cast<int>(right));
        return;
    }
    const int bytes = static_cast<int>(left / 8);
    const int bits = static_cast<int>(left % 8);
    if (bytes > 0) {
        for (int r = 0; r < 8; r++) {
            unsigned char* row = bitmap + r * pitch;
            std::rotate(row, row + bytes, row + pitch);
        }
    }
    if (bits > 0)
        rotateRowsLeft(bitmap, pitch, bits);
}
