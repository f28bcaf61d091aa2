// maxDrawString and maxScrollBitmap with any text, pitch, font and amount,
// on bitmaps of exactly 8·pitch bytes (the callers' contract), so any byte
// read or written past them is a finding.
//
// Input: pitch (1 byte), flags (1 byte: bit 0 small font, bit 1 scroll with
// a pitch of minus the byte instead), amount (4 bytes, little-endian), a
// byte seeding the scrolled bitmap's content, then the text (up to its
// first NUL).
//
// Checks: drawing changes exactly the columns its glyphs cover, a prefix of
// the bitmap, whole glyphs of the font up to the bitmap's edge, the text's
// own glyphs for ASCII text; scrolling rotates each row as one bit string by
// the amount modulo its width, and a pitch of 0 or less changes nothing.
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "max7219.h"

namespace {

using Bitmap = std::unique_ptr<unsigned char[]>;

bool bit(const unsigned char* bitmap, int pitch, int row, long long column)
{
    return (bitmap[row * pitch + column / 8] >> (7 - column % 8)) & 1;
}

// The column byte (bit 0 the top row) of column x as drawn.
unsigned char columnByte(const unsigned char* bitmap, int pitch, int x)
{
    unsigned char byte = 0;
    for (int row = 0; row < 8; row++)
        byte |= static_cast<unsigned char>(bit(bitmap, pitch, row, x) << row);
    return byte;
}

void checkDrawing(const std::string& text, int pitch, bool small)
{
    const int width = small ? 6 : 8;
    const unsigned char* font = small ? ucSmallFont : ucFont;
    const int columns = 8 * pitch;
    const size_t bytes = static_cast<size_t>(columns);

    // The same text over a dark and a lit bitmap: a column drawn is the
    // same in both, a column left alone keeps its 0s and its 1s.
    Bitmap dark(new unsigned char[bytes]);
    Bitmap lit(new unsigned char[bytes]);
    memset(dark.get(), 0x00, bytes);
    memset(lit.get(), 0xFF, bytes);
    maxDrawString(text.c_str(), dark.get(), static_cast<unsigned char>(pitch), small);
    maxDrawString(text.c_str(), lit.get(), static_cast<unsigned char>(pitch), small);

    std::vector<unsigned char> shown(bytes);  // column bytes as drawn
    int drawn = 0;
    for (int x = 0; x < columns; x++) {
        const unsigned char d = columnByte(dark.get(), pitch, x);
        const unsigned char l = columnByte(lit.get(), pitch, x);
        shown[x] = d;
        if (d == l) {
            FUZZ_CHECK(drawn == x);  // drawn columns come first, without gaps
            drawn = x + 1;
        } else {
            FUZZ_CHECK(d == 0x00 && l == 0xFF);
        }
    }
    FUZZ_CHECK(drawn == columns || drawn % width == 0);
    FUZZ_CHECK(static_cast<size_t>(drawn) <= width * text.size());

    bool ascii = true;
    for (unsigned char c : text)
        ascii = ascii && c < 0x80;
    if (ascii) {
        FUZZ_CHECK(static_cast<size_t>(drawn) == std::min(bytes, width * text.size()));
        for (int x = 0; x < drawn; x++) {
            const unsigned char c = static_cast<unsigned char>(text[x / width]);
            FUZZ_CHECK(shown[x] == font[c * width + x % width]);
        }
    } else {
        // Every glyph drawn whole is one of the font's.
        for (int g = 0; (g + 1) * width <= drawn; g++) {
            bool found = false;
            for (int code = 0; code < 128 && !found; code++)
                found = memcmp(&shown[g * width], font + code * width, width) == 0;
            FUZZ_CHECK(found);
        }
    }
}

void checkScroll(int pitch, int pitchArg, int amount, uint8_t seed)
{
    const size_t bytes = static_cast<size_t>(8 * pitch);
    Bitmap bitmap(new unsigned char[bytes]);
    uint32_t state = 0x9E3779B9u ^ seed;
    for (size_t i = 0; i < bytes; i++) {
        state = state * 1103515245u + 12345u;
        bitmap[i] = static_cast<unsigned char>(state >> 24);
    }
    const std::vector<unsigned char> before(bitmap.get(), bitmap.get() + bytes);

    maxScrollBitmap(bitmap.get(), pitchArg, amount);

    if (pitchArg <= 0) {
        FUZZ_CHECK(std::equal(before.begin(), before.end(), bitmap.get()));
        return;
    }
    // Row bit i after a left rotation by r is row bit (i + r) mod width before.
    const long long width = 8LL * pitch;
    long long left = amount % width;
    if (left < 0)
        left += width;
    for (int row = 0; row < 8; row++) {
        for (long long i = 0; i < width; i++)
            FUZZ_CHECK(bit(bitmap.get(), pitch, row, i) ==
                       bit(before.data(), pitch, row, (i + left) % width));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const int pitch = input.byte();
    const uint8_t flags = input.byte();
    const int amount = input.i32();
    const uint8_t seed = input.byte();
    const std::string text = input.rest();  // drawn up to its first NUL

    const bool small = flags & 1;
    checkDrawing(text.c_str(), pitch, small);
    checkScroll(pitch, (flags & 2) ? -pitch : pitch, amount, seed);
    return 0;
}
