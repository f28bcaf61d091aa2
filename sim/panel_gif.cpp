#include "panel_gif.h"

#include <algorithm>

#include "gif_file.h"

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
            const ChainLed led = ledAt(wiring_, chain.chips(), row, column);
            const Max7219& chip = chain.chip(led.chip);
            if (chip.rowPattern(led.row) & (1u << led.bit))
                levels[static_cast<size_t>(row) * columns + column] =
                    static_cast<uint8_t>(1 + (chip.intensity & 0x0F));
        }
    }
    columns_ = columns;
    rowsSent_.resize(static_cast<size_t>(chain.chips()));

    // Right after a latch each chip's shift register still holds the word
    // it latched: its top byte's low nibble is the register written.
    bool rowLatched = false, rowAgain = false;
    std::vector<uint8_t> rows(rowsSent_.size());
    for (int i = 0; i < chain.chips(); i++) {
        const int address = (chain.chip(i).shift >> 8) & 0x0F;
        if (address >= 1 && address <= kRows) {
            rows[i] = static_cast<uint8_t>(1u << (address - 1));
            rowLatched = true;
            rowAgain = rowAgain || (rowsSent_[i] & rows[i]) != 0;
        }
    }
    const bool wasSending = sending();
    if (rowAgain) {
        // A new picture begins before the last was whole: that one ends
        // with the latch before this.
        take(latest_.levels, latest_.time, true);
        std::fill(rowsSent_.begin(), rowsSent_.end(), 0);
    }
    bool whole = true;
    for (size_t i = 0; i < rowsSent_.size(); i++) {
        rowsSent_[i] |= rows[i];
        whole = whole && rowsSent_[i] == 0xFF;
    }
    if ((rowLatched && whole) || (!rowLatched && !wasSending)) {
        take(levels, time, rowLatched);
        std::fill(rowsSent_.begin(), rowsSent_.end(), 0);
    }
    latched_ = true;
    latest_ = {time, std::move(levels)};
}

void PanelGif::take(const std::vector<uint8_t>& levels, int64_t time, bool picture)
{
    // The first picture sent starts the GIF, even a dark one; a setting
    // before it, only once it lights something.
    const bool changed =
        !frames_.empty() ? frames_.back().levels != levels
                         : picture || std::any_of(levels.begin(), levels.end(), [](uint8_t l) { return l != 0; });
    if (changed)
        frames_.push_back({time, levels});
}

bool PanelGif::pendingFrame() const
{
    if (!latched_)
        return false;
    if (frames_.empty())
        return true;  // every picture was dark: the GIF shows the last
    return sending() && latest_.levels != frames_.back().levels;
}

bool PanelGif::sending() const
{
    return std::any_of(rowsSent_.begin(), rowsSent_.end(), [](uint8_t sent) { return sent != 0; });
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
    std::vector<const Frame*> frames;
    for (const Frame& f : frames_)
        frames.push_back(&f);
    if (pendingFrame())
        frames.push_back(&latest_);
    if (frames.empty())
        return "no frame to write";

    GifAnimation gif;
    gif.width = width(columns_);
    gif.height = height(kRows);
    for (int i = 0; i < kPaletteSize; i++)
        gif.palette.push_back(colour(i));
    gif.background = kBoardColour;
    gif.loopForever = true;
    gif.frames = frames.size();
    gif.frame = [&](size_t f, uint8_t* out) {
        const std::vector<uint8_t> image = pixels(frames[f]->levels, columns_, kRows);
        std::copy(image.begin(), image.end(), out);
        if (f + 1 == frames.size())
            return kLastDelay;
        return static_cast<int>((frames[f + 1]->time - frames[f]->time + kDelayUnit / 2) / kDelayUnit);
    };
    const std::string failure = writeGifFile(path, gif);
    return failure.empty() ? "" : "cannot write " + path + ": " + failure;
}

}  // namespace sim
