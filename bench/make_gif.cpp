// make_gif: writes an animated GIF for the viewer benchmark.
//
//   make_gif OUT.gif WIDTH HEIGHT FRAMES DELAY-CENTISECONDS
//
// Every frame is a full picture of its own (diagonal colour bands moved a
// little each frame), none of it black, so the first frame on screen can be
// told from the window's black background. Written by giflib with a
// 256-colour global palette, played once (no loop extension).
#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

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
    int error = 0;
    GifFileType* gif = EGifOpenFileName(argv[1], false, &error);
    if (gif == nullptr) {
        fprintf(stderr, "make_gif: %s: %s\n", argv[1], GifErrorString(error));
        return 1;
    }
    EGifSetGifVersion(gif, true);

    // Palette: 0 black (unused), then a bright colour wheel.
    GifColorType colours[256] = {};
    for (int i = 1; i < 256; i++) {
        const int phase = (i * 6 * 255) / 256;
        const int segment = phase / 255;
        const int ramp = phase % 255;
        const int levels[6][3] = {{255, ramp, 0},       {255 - ramp, 255, 0}, {0, 255, ramp},
                                  {0, 255 - ramp, 255}, {ramp, 0, 255},       {255, 0, 255 - ramp}};
        colours[i].Red = static_cast<GifByteType>(64 + levels[segment][0] * 3 / 4);
        colours[i].Green = static_cast<GifByteType>(64 + levels[segment][1] * 3 / 4);
        colours[i].Blue = static_cast<GifByteType>(64 + levels[segment][2] * 3 / 4);
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;

    std::vector<GifPixelType> pixels(static_cast<size_t>(width) * height);
    for (int f = 0; ok && f < frames; f++) {
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++)
                pixels[static_cast<size_t>(y) * width + x] =
                    static_cast<GifPixelType>(1 + ((x + 2 * y) / 6 + 5 * f) % 255);
        }
        // Each frame replaces the last, after the delay.
        GraphicsControlBlock control = {};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.DelayTime = delay;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < height; y++)
            ok = EGifPutLine(gif, pixels.data() + static_cast<size_t>(y) * width, width) == GIF_OK;
    }
    if (!ok)
        error = gif->Error;
    GifFreeMapObject(map);
    int closeError = 0;
    if (EGifCloseFile(gif, &closeError) != GIF_OK && ok) {
        ok = false;
        error = closeError;
    }
    if (!ok) {
        fprintf(stderr, "make_gif: %s: %s\n", argv[1], GifErrorString(error));
        return 1;
    }
    return 0;
}
