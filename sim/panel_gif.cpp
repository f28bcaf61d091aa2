#include "panel_gif.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <string.h>
#include <unistd.h>

#include <errno.h>

namespace sim {

namespace {

const int kRows = 8;
const int kPaletteSize = 32;  // a power of two, as GIF palettes are
const int64_t kDelayUnit = 10000;

}  // namespace

uint32_t PanelGif::colour(int entry)
{
    if (entry == kBoardColour)
        return 0x141418;
    if (entry == kDarkColour)
        return 0x2e1614;
    if (entry >= kLitColour && entry < kLitColour + 16) {
        // From a plain red at intensity 0 (the chip still lights its LEDs
        // then) to a bright orange-red at 15.
        const uint32_t level = static_cast<uint32_t>(entry - kLitColour);
        const uint32_t red = 170 + level * 85 / 15;
        const uint32_t green = 24 + level * 72 / 15;
        return red << 16 | green << 8 | green / 2;
    }
    return 0;
}

void PanelGif::record(const Max7219Chain& chain, int64_t time)
{
    const int columns = chain.chips() * 8;
    std::vector<uint8_t> levels(static_cast<size_t>(columns) * kRows);
    for (int row = 0; row < kRows; row++) {
        for (int column = 0; column < columns; column++) {
            if (chain.lit(row, column))
                levels[static_cast<size_t>(row) * columns + column] =
                    static_cast<uint8_t>(1 + (chain.chip(column / 8).intensity & 0x0F));
        }
    }
    columns_ = columns;
    if (!frames_.empty() && time - frames_.back().time < kDelayUnit) {
        frames_.back().levels = levels;
        // Merged into the last one, it may now be the picture before it.
        if (frames_.size() > 1 && frames_[frames_.size() - 2].levels == levels)
            frames_.pop_back();
        return;
    }
    if (!frames_.empty() && frames_.back().levels == levels)
        return;
    frames_.push_back({time, levels});
}

std::vector<uint8_t> PanelGif::pixels(const std::vector<uint8_t>& levels, int columns, int rows)
{
    const int w = width(columns), h = height(rows);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h, kBoardColour);
    for (int row = 0; row < rows; row++) {
        for (int column = 0; column < columns; column++) {
            const uint8_t level = levels[static_cast<size_t>(row) * columns + column];
            const uint8_t entry = level == 0 ? kDarkColour : static_cast<uint8_t>(kLitColour + level - 1);
            // A dot of diameter 9 centred in the cell: (2x - 11)² + (2y - 11)² ≤ 9².
            for (int y = 0; y < kCell; y++) {
                for (int x = 0; x < kCell; x++) {
                    if ((2 * x - 11) * (2 * x - 11) + (2 * y - 11) * (2 * y - 11) <= 81)
                        out[static_cast<size_t>(kMargin + row * kCell + y) * w + kMargin + column * kCell +
                            x] = entry;
                }
            }
        }
    }
    return out;
}

std::string PanelGif::write(const std::string& path) const
{
    if (frames_.empty())
        return "no frame to write";
    // Opened here, so that the file gets the umask's mode as files do.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::string("cannot write ") + path + ": " + strerror(errno);
    int error = 0;
    GifFileType* gif = EGifOpenFileHandle(fd, &error);
    if (gif == nullptr) {
        close(fd);
        return std::string("cannot write ") + path + ": " + GifErrorString(error);
    }
    EGifSetGifVersion(gif, true);

    GifColorType colours[kPaletteSize] = {};
    for (int i = 0; i < kPaletteSize; i++) {
        const uint32_t c = colour(i);
        colours[i] = {static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                      static_cast<GifByteType>(c)};
    }
    ColorMapObject* map = GifMakeMapObject(kPaletteSize, colours);
    const int w = width(columns_), h = height(kRows);
    bool ok = map != nullptr && EGifPutScreenDesc(gif, w, h, 8, kBoardColour, map) == GIF_OK;

    // NETSCAPE2.0: loop for ever.
    static const GifByteType kLoop[3] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof kLoop, kLoop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;

    for (size_t f = 0; ok && f < frames_.size(); f++) {
        GraphicsControlBlock control = {};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        control.DelayTime =
            f + 1 < frames_.size()
                ? static_cast<int>((frames_[f + 1].time - frames_[f].time + kDelayUnit / 2) / kDelayUnit)
                : kLastDelay;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        std::vector<uint8_t> image = pixels(frames_[f].levels, columns_, kRows);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < h; y++)
            ok = EGifPutLine(gif, image.data() + static_cast<size_t>(y) * w, w) == GIF_OK;
    }
    const std::string failure =
        ok ? "" : std::string("cannot write ") + path + ": " + GifErrorString(gif->Error);
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK && ok)
        return std::string("cannot write ") + path + ": " + GifErrorString(error);
    return failure;
}

}  // namespace sim
