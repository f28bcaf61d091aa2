// Animated GIFs of indexed-colour frames, through giflib: the one writer of
// the panel's GIF, the viewer benchmark's and the viewer tests' fixtures.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace sim {

struct GifAnimation {
    int width = 0;
    int height = 0;
    // The global palette, 0xRRGGBB each; giflib takes 2, 4, … 256 entries.
    std::vector<uint32_t> palette;
    int background = 0;  // a palette entry
    // The NETSCAPE2.0 extension, repeating without end; without it a
    // viewer plays the frames once.
    bool loopForever = false;
    size_t frames = 0;
    // Fills frame f's width × height palette entries, row after row, and
    // returns how long it is shown in hundredths of a second. Asked for
    // each frame in turn, so none needs to be held in memory.
    std::function<int(size_t f, uint8_t* pixels)> frame;
};

// Each frame a full picture drawn over the last, with no transparent
// colour. Both return "" or why the GIF could not be written.
std::string writeGifFile(const std::string& path, const GifAnimation& animation);
std::string encodeGif(const GifAnimation& animation, std::vector<uint8_t>* bytes);

}  // namespace sim
