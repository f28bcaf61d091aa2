// Text bitmaps: rendering text with the two fonts, and sideways rotation.
#include "max7219.h"

#include <algorithm>

// Base letters of the UTF-8 encoded Latin letters U+00C0–U+017F; '.' where
// the character is not a letter with a diacritic.
static const char kLatinBase[] =
    "AAAAAA.CEEEEIIII" "DNOOOOO.OUUUUY.." "aaaaaa.ceeeeiiii" "dnooooo.ouuuuy.y"
    "AaAaAaCcCcCcCcDd" "DdEeEeEeEeEeGgGg" "GgGgHhHhIiIiIiIi" "Ii..JjKk.LlLlLlL"
    "lLlNnNnNn...OoOo" "Oo..RrRrRrSsSsSs" "SsTtTtTtUuUuUuUu" "UuUuWwYyYZzZzZz.";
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

void maxDrawString(const char* text, unsigned char* bitmap, unsigned char pitch, unsigned char small)
{
    const unsigned char* font = small ? ucSmallFont : ucFont;
    const int width = small ? 6 : 8;
    const int columns = 8 * pitch;

    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int x = 0;
    while (*p != '\0' && x < columns) {
        int length;
        const unsigned char* glyph = font + glyphCode(p, &length) * width;
        p += length;
        for (int k = 0; k < width && x < columns; k++, x++) {
            const unsigned char mask = static_cast<unsigned char>(0x80 >> (x % 8));
            unsigned char* cell = bitmap + x / 8;
            for (int row = 0; row < 8; row++) {
                if (glyph[k] & (1 << row))
                    cell[row * pitch] |= mask;
                else
                    cell[row * pitch] &= static_cast<unsigned char>(~mask);
            }
        }
    }
}

// Rotates a row left by 1–7 bits.
static void rotateBitsLeft(unsigned char* row, int pitch, int bits)
{
    const unsigned char first = row[0];
    for (int i = 0; i < pitch - 1; i++)
        row[i] = static_cast<unsigned char>((row[i] << bits) | (row[i + 1] >> (8 - bits)));
    row[pitch - 1] = static_cast<unsigned char>((row[pitch - 1] << bits) | (first >> (8 - bits)));
}

// Rotates a row right by 1–7 bits.
static void rotateBitsRight(unsigned char* row, int pitch, int bits)
{
    const unsigned char last = row[pitch - 1];
    for (int i = pitch - 1; i > 0; i--)
        row[i] = static_cast<unsigned char>((row[i] >> bits) | (row[i - 1] << (8 - bits)));
    row[0] = static_cast<unsigned char>((row[0] >> bits) | (last << (8 - bits)));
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
    const int bytes = static_cast<int>(left / 8);
    const int bits = static_cast<int>(left % 8);
    const long long right = width - left;

    for (int r = 0; r < 8; r++) {
        unsigned char* row = bitmap + r * pitch;
        if (right < 8) {
            rotateBitsRight(row, pitch, static_cast<int>(right));
            continue;
        }
        if (bytes > 0)
            std::rotate(row, row + bytes, row + pitch);
        if (bits > 0)
            rotateBitsLeft(row, pitch, bits);
    }
}
