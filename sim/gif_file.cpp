/*
 * Encodes a GifAnimation with giflib, either into a file or into a byte vector; both routes open a
 * giflib handle and pass it to writeAndClose. writeAndClose writes the screen descriptor with the
 * global palette, the optional loop extension, and then each frame as a graphics control extension
 * plus a full-screen image. It asks the frame callback for one frame at a time into a single
 * reused buffer. It always closes the handle and reports the first failure as text, or "" on
 * success.
 */
#include "gif_file.h"

#include <errno.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <string.h>
#include <unistd.h>

namespace sim {

namespace {

// Writes the animation to an open giflib handle and closes it.
std::string writeAndClose(GifFileType* gif, const GifAnimation& a)
{
    // Sets the GIF89 version, which the graphics control and application extensions need.
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> colours(a.palette.size());
    for (size_t i = 0; i < a.palette.size(); i++) {
        const uint32_t c = a.palette[i];
        // Each 0xRRGGBB entry is split by shifts; the casts keep only the low byte of each shift.
        colours[i] = {static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                      static_cast<GifByteType>(c)};
    }
    // GifMakeMapObject gives null when it refuses the colour count, which leads to the palette
    // message below.
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    bool ok = map != nullptr && EGifPutScreenDesc(gif, a.width, a.height, 8, a.background, map) == GIF_OK;

    static const GifByteType kForever[3] = {1, 0, 0};
    if (ok && a.loopForever)
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
             EGifPutExtensionBlock(gif, sizeof kForever, kForever) == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK;

    // Negative dimensions are clamped to 0 so the buffer size cannot wrap; the same buffer serves
    // every frame.
    std::vector<uint8_t> pixels(static_cast<size_t>(a.width > 0 ? a.width : 0) *
                                static_cast<size_t>(a.height > 0 ? a.height : 0));
    for (size_t f = 0; ok && f < a.frames; f++) {
        GraphicsControlBlock control = {};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        // The callback fills the pixels and returns the delay in hundredths of a second, which is
        // the unit DelayTime takes.
        control.DelayTime = a.frame(f, pixels.data());
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, a.width, a.height, false, nullptr) == GIF_OK;
        // Rows are taken width entries apart, matching the row-after-row layout the callback
        // fills.
        for (int y = 0; ok && y < a.height; y++)
            ok = EGifPutLine(gif, pixels.data() + static_cast<size_t>(y) * a.width, a.width) == GIF_OK;
    }
    std::string failure;
    if (map == nullptr)
        failure = "a GIF palette has 2, 4, 8 … 256 colours";
    else if (!ok)
        failure = GifErrorString(gif->Error);
    GifFreeMapObject(map);
    int error = 0;
    // EGifCloseFile runs even after a failure so the handle is freed; its error is reported only
    // if nothing failed earlier.
    if (EGifCloseFile(gif, &error) != GIF_OK && failure.empty())
        failure = GifErrorString(error);
    return failure;
}

// giflib's output callback: appends to the vector of UserData.
int append(GifFileType* gif, const GifByteType* data, int length)
{
    std::vector<uint8_t>* bytes = static_cast<std::vector<uint8_t>*>(gif->UserData);
    bytes->insert(bytes->end(), data, data + length);
    // Returning the full length tells giflib that every byte was taken.
    return length;
}

}  // namespace

std::string writeGifFile(const std::string& path, const GifAnimation& animation)
{
    // Opened here, so that the file gets the umask's mode as files do.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return strerror(errno);
    int error = 0;
    GifFileType* gif = EGifOpenFileHandle(fd, &error);
    if (gif == nullptr) {
        // When giflib did not take the descriptor, it is closed here; otherwise EGifCloseFile in
        // writeAndClose closes it.
        close(fd);
        return GifErrorString(error);
    }
    return writeAndClose(gif, animation);
}

std::string encodeGif(const GifAnimation& animation, std::vector<uint8_t>* bytes)
{
    // Earlier contents are dropped, so the vector ends up holding only this GIF.
    bytes->clear();
    int error = 0;
    GifFileType* gif = EGifOpen(bytes, append, &error);
    if (gif == nullptr)
        return GifErrorString(error);
    return writeAndClose(gif, animation);
}

}  // namespace sim
