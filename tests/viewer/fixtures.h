#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

namespace fixtures {

// Where the viewer looks for its artwork.
inline const QString kArtDir = QStringLiteral("/home/pi/vondrelix/lcdmarquees/");

// Moves this process (and what it starts later) into a private mount
// namespace whose root is an in-memory file system: the system directories
// (/usr, /etc, /var, /dev, /proc, /sys, /run, /opt and the directories in
// `visible`) are bound in from the machine, everything else, /home and /tmp
// included, starts empty and vanishes with the process. Files the tests write
// there never reach the machine. And into a network namespace of its own:
// its X servers' displays are its alone, whatever servers run on the
// machine. Done once per process; false, with the reason in *why, where the
// machine doesn't allow it.
bool enterPrivateRoot(const QStringList& visible, QString* why);

// Inside the private root: covers a machine directory with an empty one for
// as long as this lives, as if what it holds were not installed.
class Hidden {
public:
    explicit Hidden(const QString& dir);
    ~Hidden();
    Hidden(const Hidden&) = delete;
    Hidden& operator=(const Hidden&) = delete;
    bool done() const { return done_; }

private:
    QString dir_;
    bool done_;
};

// Fixture files written at the paths the viewer will be given, inside the
// private root; removed again when the sandbox goes. Paths are names as the
// viewer keeps them (file_names.h), so a name can hold bytes that are not
// UTF-8.
class Sandbox {
public:
    Sandbox() = default;
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox();

    // 16x16 frames of solid colours, each shown for delay centiseconds.
    void putGif(const QString& path, const QVector<QColor>& frames, bool loopForever = true, int delay = 2);
    void putJpg(const QString& path, const QImage& picture);
    void putBytes(const QString& path, const QByteArray& bytes);
    void putDirectory(const QString& path);
    void putFifo(const QString& path);

private:
    QByteArray prepare(const QString& path);
    void write(const QString& path, const QByteArray& bytes);
    QStringList created_;
};

QImage solid(const QColor& colour, QSize size = QSize(64, 32));
// Four colours: top left, top right, bottom left, bottom right.
QImage quadrants(const QVector<QColor>& colours, QSize size = QSize(64, 32));

// Colours equal within what JPEG and scaling change.
bool near(const QColor& a, const QColor& b, int tolerance = 40);

}  // namespace fixtures
