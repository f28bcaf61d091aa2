#include "gif_writer.h"

namespace testgif {
namespace {

void put16(QByteArray& out, int v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

// LZW stream of literal codes only: 9-bit codes over an 8-bit palette, with a
// clear code often enough that the decoder's table never widens the codes.
QByteArray literalLzw(int pixelCount, int index)
{
    constexpr int kClear = 256, kEnd = 257, kBits = 9, kRun = 250;
    QByteArray codes;
    quint32 acc = 0;
    int held = 0;
    auto put = [&](int code) {
        acc |= quint32(code) << held;
        held += kBits;
        while (held >= 8) {
            codes.append(char(acc & 0xff));
            acc >>= 8;
            held -= 8;
        }
    };
    for (int i = 0; i < pixelCount; ++i) {
        if (i % kRun == 0)
            put(kClear);
        put(index);
    }
    put(kEnd);
    if (held > 0)
        codes.append(char(acc & 0xff));

    QByteArray blocks;
    for (int at = 0; at < codes.size(); at += 255) {
        const QByteArray chunk = codes.mid(at, 255);
        blocks.append(char(chunk.size()));
        blocks.append(chunk);
    }
    blocks.append('\0');
    return blocks;
}

}  // namespace

QByteArray encode(QSize size, const QVector<QColor>& frames, int delayCentiseconds, bool loopForever)
{
    QByteArray out("GIF89a");
    put16(out, size.width());
    put16(out, size.height());
    out.append(char(0xf7));  // global table of 256 colours
    out.append('\0');        // background index
    out.append('\0');        // pixel aspect
    for (int i = 0; i < 256; ++i) {
        const QColor c = i < frames.size() ? frames[i] : QColor(Qt::black);
        out.append(char(c.red()));
        out.append(char(c.green()));
        out.append(char(c.blue()));
    }
    if (loopForever) {
        out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
        put16(out, 0);  // 0: repeat forever
        out.append('\0');
    }
    for (int f = 0; f < frames.size(); ++f) {
        out.append("\x21\xf9\x04\x04", 4);  // control block, disposal: keep
        put16(out, delayCentiseconds);
        out.append("\0\0", 2);
        out.append(char(0x2c));
        put16(out, 0);
        put16(out, 0);
        put16(out, size.width());
        put16(out, size.height());
        out.append('\0');
        out.append(char(8));  // minimum code size
        out.append(literalLzw(size.width() * size.height(), f));
    }
    out.append(char(0x3b));
    return out;
}

}  // namespace testgif
