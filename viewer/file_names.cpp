/*
 * Converts file names between raw bytes and QString so that bytes which do not form valid UTF-8
 * survive the round trip, each as a lone surrogate unit. textOfName decodes with utf8Length and
 * keeps every byte it rejects. nameOfText reverses this by writing ordinary runs as UTF-8 and each
 * kept unit as its single byte. openRegularFile and currentDirectory use these two conversions at
 * the file-system boundary.
 */
#include "file_names.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <vector>

namespace marquee {
namespace {

// The kept unit for byte b is kKeptByte + b. Only 0x80..0xFF occur, because utf8Length always
// accepts a byte below 0x80.
constexpr char16_t kKeptByte = 0xDC00;  // + the byte, 0x80 to 0xFF

// The length of the UTF-8 character at bytes[i] (shortest form, no
// surrogate, at most U+10FFFF); 0 when none begins there.
int utf8Length(const QByteArray& bytes, int i, uint* code)
{
    // at(0) needs i < bytes.size(). Later offsets are read only after the length check below.
    const auto at = [&](int k) { return static_cast<unsigned char>(bytes[i + k]); };
    const unsigned char lead = at(0);
    int length;
    uint value, least;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Leads 0xC0 and 0xC1 are excluded because they could only encode values below 0x80. For
        // example, C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is rejected, so each of its bytes is kept on its
    // own.
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((at(k) & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (at(k) & 0x3F);
    }
    // This rejects overlong forms (E0 80 80 gives 0, below 0x800), values past U+10FFFF, and
    // encoded surrogates. An encoded U+DC80..U+DCFF would otherwise decode to the same unit as a
    // kept byte and come back as one raw byte.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}

// True only for the units textOfName makes from bytes 0x80..0xFF.
bool isKeptByte(char16_t unit) { return unit >= kKeptByte + 0x80 && unit <= kKeptByte + 0xFF; }

}  // namespace

QString textOfName(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    // A rejected byte advances i by one, so a valid character right after it still decodes. For
    // example, E9 followed by 'x' gives U+DCE9 and then 'x'.
    for (int i = 0; i < bytes.size();) {
        uint code;
        if (const int length = utf8Length(bytes, i, &code)) {
            if (code >= 0x10000) {
                text += QChar(QChar::highSurrogate(code));
                text += QChar(QChar::lowSurrogate(code));
            } else {
                text += QChar(char16_t(code));
            }
            i += length;
        } else {
            text += QChar(char16_t(kKeptByte + static_cast<unsigned char>(bytes[i])));
            ++i;
        }
    }
    return text;
}

QByteArray nameOfText(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    int from = 0;  // the text since the last kept byte, written as UTF-8
    // The loop runs to i == text.size() so the run after the last kept unit is flushed. For
    // example, "a", U+DCE9, "b" gives 61 E9 62.
    for (int i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isKeptByte(text[i].unicode()))
            continue;
        bytes += text.midRef(from, i - from).toUtf8();
        if (i < text.size())
            bytes += char(text[i].unicode() - kKeptByte);
        from = i + 1;
    }
    return bytes;
}

bool keepsRawBytes(const QString& text)
{
    for (const QChar c : text)
        if (isKeptByte(c.unicode()))
            return true;
    return false;
}

QString openRegularFile(const QString& name, QFile* file)
{
    // A relative name is taken from the root, not from the working directory.
    const QByteArray path = nameOfText(name.startsWith('/') ? name : '/' + name);
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer. O_CLOEXEC keeps the descriptor
    // out of child processes.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return QStringLiteral("no such file");
        return QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat st {};
    // fstat on the descriptor checks the very file that was opened. If fstat fails, the zeroed st
    // is not a directory, so the answer is "not a regular file".
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool directory = S_ISDIR(st.st_mode);
        ::close(fd);
        return directory ? QStringLiteral("a directory") : QStringLiteral("not a regular file");
    }
    // With AutoCloseHandle the QFile owns fd once open succeeds. fd is closed here only on
    // failure.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QStringLiteral("cannot be read (%1)").arg(file->errorString());
    }
    // An empty string means success; file is then open for reading.
    return QString();
}

QString currentDirectory()
{
    std::vector<char> buffer(4096);
    // getcwd fails with ERANGE while the buffer is too small. The buffer doubles from 4096, and 2
    // MiB is the last size tried. Any other error gives "".
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return QString();
        buffer.resize(buffer.size() * 2);
    }
    return textOfName(QByteArray(buffer.data()));
}

}  // namespace marquee
