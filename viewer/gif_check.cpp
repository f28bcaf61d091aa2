/*
 * Walks a GIF's block structure without decoding any pixels. It reads the header and logical
 * screen, skips the optional global colour table, then steps through extensions and image
 * descriptors until the trailer or the end of the file. Each picture's size is checked against
 * kMaxGifPixels, and the complete pictures are counted. Reader wraps the QFile that
 * openRegularFile opened, and each of its calls fails on a short read. A break out of the loop
 * therefore still accepts the file if at least one complete picture came before.
 */
#include "gif_check.h"

#include "file_names.h"

#include <QFile>

namespace marquee {
namespace {

// Reads a file block by block, never past what it holds.
class Reader {
public:
    // The file must outlive the Reader, which holds only a reference.
    explicit Reader(QFile& file) : file_(file) {}
    // False at the end of the file.
    bool bytes(char* out, qint64 count) { return file_.read(out, count) == count; }
    bool byte(unsigned char* out)
    {
        char c;
        if (!bytes(&c, 1))
            return false;
        *out = static_cast<unsigned char>(c);
        return true;
    }
    // QFile::skip returns how far it got, so a shorter count means the file ended.
    bool skip(qint64 count) { return file_.skip(count) == count; }
    // Data sub-blocks up to the empty one that ends them.
    bool skipSubBlocks()
    {
        // Each sub-block is a size byte followed by that many bytes, and a zero size ends the
        // sequence. The loop returns false when the file ends first.
        for (unsigned char size; byte(&size);) {
            if (size == 0)
                return true;
            if (!skip(size))
                return false;
        }
        return false;
    }

private:
    QFile& file_;
};

int word(const char* at)
{
    // Reads a little-endian 16-bit value; for example, 80 07 gives 0x0780 = 1920.
    return static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8;
}

QString tooLarge(int width, int height)
{
    return QStringLiteral("its pictures are %1 x %2 pixels, more than the %3 (4096 x 4096) marqueeview plays")
        .arg(width)
        .arg(height)
        .arg(kMaxGifPixels);
}

}  // namespace

QString gifProblem(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("no GIF named");
    QFile gif;
    const QString unopened = openRegularFile(path, &gif);
    // openRegularFile's directory answer is reworded; every other failure passes through
    // unchanged.
    if (unopened == QLatin1String("a directory"))
        return QStringLiteral("a directory, not a GIF");
    if (!unopened.isEmpty())
        return unopened;
    Reader in(gif);

    // The header and the logical screen descriptor.
    char screen[13];
    // The 13 bytes are the 6-byte signature and the 7-byte logical screen descriptor.
    if (!in.bytes(screen, sizeof screen) ||
        (qstrncmp(screen, "GIF87a", 6) != 0 && qstrncmp(screen, "GIF89a", 6) != 0))
        return QStringLiteral("not a GIF");
    const int width = word(screen + 6), height = word(screen + 8);
    // The product is taken in qint64 because 65535 × 65535 overflows int.
    if (qint64(width) * height > kMaxGifPixels)
        return tooLarge(width, height);
    const unsigned char flags = static_cast<unsigned char>(screen[10]);
    // Bit 0x80 flags a global colour table of 2^(n+1) three-byte entries, where n is the low 3
    // bits. For example, n = 7 gives 3 << 8 = 768 bytes.
    if ((flags & 0x80) && !in.skip(3LL << ((flags & 0x07) + 1)))
        return QStringLiteral("a GIF that ends before its first picture");

    int pictures = 0;
    for (unsigned char kind; in.byte(&kind);) {
        if (kind == 0x3B)  // the trailer
            break;
        if (kind == 0x21) {  // an extension: its label, then its blocks
            unsigned char label;
            // The label is read but not checked, so every extension is skipped alike.
            if (!in.byte(&label) || !in.skipSubBlocks())
                break;
        } else if (kind == 0x2C) {  // an image descriptor
            char image[9];
            if (!in.bytes(image, sizeof image))
                break;
            // After the 0x2C separator, the descriptor holds left, top, width and height, then
            // packed flags. The width and height sit at offsets 4 and 6.
            const int w = word(image + 4), h = word(image + 6);
            if (qint64(w) * h > kMaxGifPixels)
                return tooLarge(w, h);
            const unsigned char local = static_cast<unsigned char>(image[8]);
            unsigned char codeSize;
            // The order is an optional local colour table, then the LZW minimum code size byte,
            // then the image data sub-blocks. A picture is counted only when all of these are
            // present.
            if (((local & 0x80) && !in.skip(3LL << ((local & 0x07) + 1))) || !in.byte(&codeSize) ||
                !in.skipSubBlocks())
                break;
            pictures++;
        } else {
            break;  // damaged from here: what came before can play
        }
    }
    return pictures > 0 ? QString() : QStringLiteral("a GIF without a picture");
}

}  // namespace marquee
