// make_gif: writes an animated GIF for the viewer benchmark.
//
//   make_gif OUT.gif WIDTH HEIGHT FRAMES DELAY-CENTISECONDS
//
// Every frame is a full picture of its own (diagonal colour bands moved a
// little each frame), none of it black, so the first frame on screen can be
// told from the window's black background. Written through the panel's GIF
// writer with a 256-colour global palette, played once (no loop extension).
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "gif_file.h"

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
    // Palette: 0 black (unused), then a bright colour wheel.
    sim::GifAnimation gif;
    gif.width = width;
    gif.height = height;
    gif.palette.assign(256, 0);
    for (int i = 1; i < 256; i++) {
        const int phase = (i * 6 * 255) / 256;
        const int segment = phase / 255;
        const int ramp = phase % 255;
        const int levels[6][3] = {{255, ramp, 0},       {255 - ramp, 255, 0}, {0, 255, ramp},
                                  {0, 255 - ramp, 255}, {ramp, 0, 255},       {255, 0, 255 - ramp}};
        gif.palette[i] = static_cast<uint32_t>(64 + levels[segment][0] * 3 / 4) << 16 |
                         static_cast<uint32_t>(64 + levels[segment][1] * 3 / 4) << 8 |
                         static_cast<uint32_t>(64 + levels[segment][2] * 3 / 4);
    }
    gif.frames = static_cast<size_t>(frames);
    gif.frame = [&](size_t f, uint8_t* pixels) {
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++)
                pixels[static_cast<size_t>(y) * width + x] =
                    static_cast<uint8_t>(1 + ((x + 2 * y) / 6 + 5 * static_cast<int>(f)) % 255);
        }
        return delay;
    };
    const std::string error = sim::writeGifFile(argv[1], gif);
    if (!error.empty()) {
        fprintf(stderr, "make_gif: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
