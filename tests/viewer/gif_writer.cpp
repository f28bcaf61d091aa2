#include "gif_writer.h"

#include <gif_lib.h>

namespace testgif {
namespace {

// giflib's output callback: appends to the QByteArray of UserData.
int append(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

}  // namespace

QByteArray encode(QSize size, const QVector<QColor>& frames, int delayCentiseconds, bool loopForever)
{
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, append, &error);
    if (gif == nullptr)
        return QByteArray();
    EGifSetGifVersion(gif, true);

    // One palette entry per frame, black for the rest.
    GifColorType colours[256] = {};
    for (int i = 0; i < 256 && i < frames.size(); ++i)
        colours[i] = {GifByteType(frames[i].red()), GifByteType(frames[i].green()),
                      GifByteType(frames[i].blue())};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = EGifPutScreenDesc(gif, size.width(), size.height(), 8, 0, map) == GIF_OK;
    if (ok && loopForever) {
        static const GifByteType kForever[3] = {1, 0, 0};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
             EGifPutExtensionBlock(gif, 3, kForever) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    QByteArray row(size.width(), '\0');
    for (int f = 0; ok && f < frames.size(); ++f) {
        GraphicsControlBlock control = {};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.DelayTime = delayCentiseconds;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, size.width(), size.height(), false, nullptr) == GIF_OK;
        row.fill(char(f));
        for (int y = 0; ok && y < size.height(); ++y)
            ok = EGifPutLine(gif, reinterpret_cast<GifPixelType*>(row.data()), size.width()) == GIF_OK;
    }
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        return QByteArray();
    return out;
}

}  // namespace testgif
