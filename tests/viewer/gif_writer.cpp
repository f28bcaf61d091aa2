/*
 * Builds a test GIF by filling a sim::GifAnimation whose palette holds one colour per frame,
 * painting each frame entirely with its own palette index, and passing it to sim::encodeGif. Any
 * non-empty result from the encoder becomes an empty QByteArray.
 */
#include "gif_writer.h"

#include <string.h>

#include "gif_file.h"

namespace testgif {

QByteArray encode(QSize size, const QVector<QColor>& frames, int delayCentiseconds, bool loopForever)
{
    // One palette entry per frame, black for the rest.
    sim::GifAnimation gif;
    gif.width = size.width();
    gif.height = size.height();
    gif.palette.assign(256, 0);
    for (int i = 0; i < 256 && i < frames.size(); ++i)
        gif.palette[i] = frames[i].rgb() & 0xFFFFFF;
    gif.loopForever = loopForever;
    gif.frames = size_t(frames.size());
    gif.frame = [&](size_t f, uint8_t* pixels) {
        // Frame 2 is filled with index 2 and so shows palette[2].
        memset(pixels, int(f & 0xFF), size_t(size.width()) * size_t(size.height()));
        return delayCentiseconds;
    };
    std::vector<uint8_t> bytes;
    if (!sim::encodeGif(gif, &bytes).empty())
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

}  // namespace testgif
