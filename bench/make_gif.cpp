// make_gif: writes an animated GIF for the viewer benchmark.
//
//   make_gif OUT.gif WIDTH HEIGHT FRAMES DELAY-CENTISECONDS
//
// Every frame is a full picture of its own (diagonal colour bands moved a
// little each frame), none of it black, so the first frame on screen can be
// told from the window's black background. LZW-coded with a 256-colour
// global palette, played once (no loop extension).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

// LZW codes packed least significant bit first into 255-byte sub-blocks.
class CodeWriter {
public:
    explicit CodeWriter(FILE* out) : out_(out) {}
    void write(unsigned code, int bits)
    {
        buffer_ |= static_cast<uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            byte(static_cast<unsigned char>(buffer_));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    void finish()
    {
        if (count_ > 0)
            byte(static_cast<unsigned char>(buffer_));
        flushBlock();
        fputc(0, out_);  // block terminator
    }

private:
    void byte(unsigned char b)
    {
        block_[blockSize_++] = b;
        if (blockSize_ == 255)
            flushBlock();
    }
    void flushBlock()
    {
        if (blockSize_ == 0)
            return;
        fputc(blockSize_, out_);
        fwrite(block_, 1, blockSize_, out_);
        blockSize_ = 0;
    }
    FILE* out_;
    uint32_t buffer_ = 0;
    int count_ = 0;
    unsigned char block_[255];
    int blockSize_ = 0;
};

// Codes 0-255 are the pixels themselves, 256 clears the table, 257 ends the
// data; the table grows to 4096 codes and is then cleared.
void writeLzw(FILE* out, const std::vector<unsigned char>& pixels)
{
    const unsigned kClear = 256;
    const unsigned kEnd = 257;
    const int kMinimumBits = 8;
    std::vector<uint16_t> next(4096 * 256, 0);  // (code, pixel) -> code, 0: none

    fputc(kMinimumBits, out);
    CodeWriter codes(out);
    int bits = kMinimumBits + 1;
    unsigned last = kEnd;  // the last code given out
    codes.write(kClear, bits);

    unsigned current = pixels[0];
    for (size_t i = 1; i < pixels.size(); i++) {
        const unsigned char pixel = pixels[i];
        const uint16_t known = next[current * 256 + pixel];
        if (known != 0) {
            current = known;
            continue;
        }
        codes.write(current, bits);
        next[current * 256 + pixel] = static_cast<uint16_t>(++last);
        if (last >= (1u << bits))
            bits++;
        if (last == 4095) {
            codes.write(kClear, bits);
            memset(next.data(), 0, next.size() * sizeof next[0]);
            bits = kMinimumBits + 1;
            last = kEnd;
        }
        current = pixel;
    }
    codes.write(current, bits);
    codes.write(kClear, bits);
    codes.write(kEnd, kMinimumBits + 1);
    codes.finish();
}

void put16(FILE* out, unsigned value)
{
    fputc(value & 0xFF, out);
    fputc((value >> 8) & 0xFF, out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        fputs("usage: make_gif OUT.gif WIDTH HEIGHT FRAMES DELAY-CENTISECONDS\n", stderr);
        return 2;
    }
    const int width = atoi(argv[2]);
    const int height = atoi(argv[3]);
    const int frames = atoi(argv[4]);
    const int delay = atoi(argv[5]);
    if (width < 1 || width > 65535 || height < 1 || height > 65535 || frames < 1 || delay < 0 ||
        delay > 65535) {
        fputs("make_gif: sizes 1-65535, at least one frame, delay 0-65535\n", stderr);
        return 2;
    }
    FILE* out = fopen(argv[1], "wb");
    if (out == nullptr) {
        perror(argv[1]);
        return 1;
    }

    fwrite("GIF89a", 1, 6, out);
    put16(out, static_cast<unsigned>(width));
    put16(out, static_cast<unsigned>(height));
    fputc(0xF7, out);  // global palette of 256 colours
    fputc(0, out);     // background colour
    fputc(0, out);     // square pixels
    // Palette: 0 black (unused), then a bright colour wheel.
    for (int i = 0; i < 256; i++) {
        unsigned char rgb[3] = {0, 0, 0};
        if (i > 0) {
            const int phase = (i * 6 * 255) / 256;
            const int segment = phase / 255;
            const int ramp = phase % 255;
            const int levels[6][3] = {{255, ramp, 0},       {255 - ramp, 255, 0}, {0, 255, ramp},
                                      {0, 255 - ramp, 255}, {ramp, 0, 255},       {255, 0, 255 - ramp}};
            for (int c = 0; c < 3; c++)
                rgb[c] = static_cast<unsigned char>(64 + levels[segment][c] * 3 / 4);
        }
        fwrite(rgb, 1, 3, out);
    }

    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height);
    for (int f = 0; f < frames; f++) {
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++)
                pixels[static_cast<size_t>(y) * width + x] =
                    static_cast<unsigned char>(1 + ((x + 2 * y) / 6 + 5 * f) % 255);
        }
        // Graphic control: delay, each frame replacing the last.
        fputc(0x21, out);
        fputc(0xF9, out);
        fputc(4, out);
        fputc(0x04, out);
        put16(out, static_cast<unsigned>(delay));
        fputc(0, out);
        fputc(0, out);
        // The frame covers the whole picture.
        fputc(0x2C, out);
        put16(out, 0);
        put16(out, 0);
        put16(out, static_cast<unsigned>(width));
        put16(out, static_cast<unsigned>(height));
        fputc(0, out);
        writeLzw(out, pixels);
    }
    fputc(0x3B, out);
    if (fclose(out) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
