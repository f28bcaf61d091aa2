#include "messages.h"

#include "file_names.h"

#include <QByteArray>
#include <QHash>
#include <QMessageLogContext>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace marquee {
namespace {

// A message with copies of what its context points to, to be written later.
struct Held {
    // The context's fields are only pointers into the caller's call, so Held keeps its own copies.
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};

// This is whatever qInstallMessageHandler returned, and it may be null.
QtMessageHandler g_qt = nullptr;  // Qt's own handler
std::atomic<bool> g_holding{false};
std::mutex g_lock;
std::vector<Held> g_held;
QHash<QString, QString> g_standIns;  // console.log's stand-in -> the name

void writeBytes(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void write(QtMsgType type, const QMessageLogContext& context, const QString& given)
{
    QString text = given;
    {
        std::lock_guard<std::mutex> look(g_lock);
        text = g_standIns.value(given, given);
    }
    // Qt's own handler is used only when the locale's encoding gives the same bytes as the name
    // bytes. Otherwise the formatted line is written as name bytes, so kept bytes go out raw.
    if (g_qt && text.toLocal8Bit() == nameOfText(text)) {
        g_qt(type, context, text);
        return;
    }
    writeBytes(nameOfText(qFormatLogMessage(type, context, text)) + '\n');
}

// The platform's own words for why it could not start: the first line of
// the platform plugin itself (category qt.qpa.xcb, qt.qpa.wayland, ...),
// else the first of Qt's plugin loader.
QString platformReason()
{
    // The first pass looks for a platform category other than qt.qpa.plugin, and the second takes
    // qt.qpa.plugin. For example, "qt.qpa.xcb" yields "xcb: " followed by the trimmed text.
    for (const bool own : {true, false})
        for (const Held& m : g_held) {
            if (!m.category.startsWith("qt.qpa."))
                continue;
            const QByteArray platform = m.category.mid(7);
            if ((platform != "plugin") == own)
                return own ? QString::fromLatin1(platform) + ": " + m.text.trimmed() : m.text.trimmed();
        }
    return QString();
}

[[noreturn]] void noDisplay()
{
    const QString reason = platformReason();
    writeBytes(nameOfText("marqueeview: no display could be opened" +
                          (reason.isEmpty() ? QString() : " (" + reason + ")")) +
               '\n');
    // _exit ends the process before Qt's fatal handling can abort, and it runs no destructors or
    // atexit handlers.
    _exit(1);
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_holding) {
        std::lock_guard<std::mutex> hold(g_lock);
        if (type == QtFatalMsg)
            noDisplay();
        g_held.push_back({type, context.file, context.function, context.category, context.line, text});
        return;
    }
    write(type, context, text);
}

}  // namespace

void installMessageHandler() { g_qt = qInstallMessageHandler(handle); }

void platformStarting() { g_holding = true; }

void platformStarted()
{
    std::vector<Held> held;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // The flag is cleared and the list swapped out under the lock. The held lines are then
        // written outside it, since write takes g_lock itself.
        g_holding = false;
        held.swap(g_held);
    }
    for (const Held& m : held) {
        // A null copy is turned back into a null pointer, so a field that was absent stays absent.
        const QMessageLogContext context(m.file.isNull() ? nullptr : m.file.constData(), m.line,
                                         m.function.isNull() ? nullptr : m.function.constData(),
                                         m.category.isNull() ? nullptr : m.category.constData());
        write(m.type, context, m.text);
    }
}

QString loggedAs(const QString& name)
{
    // A name without kept bytes is returned as it is and is not registered.
    if (!keepsRawBytes(name))
        return name;
    // Each raw byte as a character of the private use plane 16.
    QString standIn;
    for (const QChar c : name) {
        if (keepsRawBytes(QString(c))) {
            // Each kept unit becomes U+10FD80..U+10FDFF, which is 0x10FD00 plus the raw byte,
            // written as a surrogate pair. For example, U+DCE9 becomes U+10FDE9.
            const uint code = 0x10FD00u + uchar(nameOfText(QString(c)).at(0));
            standIn += QChar(QChar::highSurrogate(code));
            standIn += QChar(QChar::lowSurrogate(code));
        } else {
            standIn += c;
        }
    }
    std::lock_guard<std::mutex> note(g_lock);
    g_standIns.insert(standIn, name);
    return standIn;
}

// This goes straight to standard error and never passes through Qt's handler.
void printLine(const QString& line) { writeBytes(nameOfText("marqueeview: " + line) + '\n'); }

}  // namespace marquee
