#include "fixtures.h"

#include "file_names.h"
#include "gif_writer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fixtures {
namespace {

// The private root lives on a tmpfs over /mnt, not /tmp, so that a checkout
// or build directory under /tmp can still be bound into it.
const char* const kSandbox = "/mnt";
const char* const kRoot = "/mnt/root";
QStringList g_bound;  // directories of the private root that are the machine's

bool writeFile(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// Mounts of the process's own, and a network of its own: X's abstract
// sockets (@/tmp/.X11-unix/XN) belong to the network namespace, not to /tmp,
// so without one a client of the test's display N would reach any other
// server on N (a desktop, XWayland, another Xvfb) before the test's own.
constexpr int kOwnRoot = CLONE_NEWNS | CLONE_NEWNET;

// Outside root, without CAP_SYS_ADMIN: a user namespace mapping us to root.
bool unshareAsUser()
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | kOwnRoot) != 0)
        return false;
    writeFile("/proc/self/setgroups", "deny");
    return writeFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") &&
           writeFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1");
}

bool bindIn(const QString& dir, QString* why)
{
    const QString target = kRoot + dir;
    if (!QDir().mkpath(target)) {
        *why = "cannot create " + target;
        return false;
    }
    if (mount(QFile::encodeName(dir).constData(), QFile::encodeName(target).constData(), nullptr,
              MS_BIND | MS_REC, nullptr) != 0) {
        *why = QString("bind %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    g_bound << dir;
    return true;
}

bool setUp(const QStringList& visible, QString* why)
{
    auto failed = [why](const QString& what) {
        *why = what + ": " + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    if (unshare(kOwnRoot) != 0) {
        const int refused = errno;
        if (!unshareAsUser()) {
            *why = QStringLiteral("no private mount and network namespaces (%1; in a user namespace: %2)")
                       .arg(QString::fromLocal8Bit(std::strerror(refused)),
                            QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("making mounts private");
    // A tmpfs (in this namespace only) holds the new root.
    mkdir(kSandbox, 0755);
    if (mount("sandbox", kSandbox, "tmpfs", 0, "mode=0755") != 0)
        return failed(QString("tmpfs on ") + kSandbox);
    if (mkdir(kRoot, 0755) != 0)
        return failed("mkdir root");

    for (const char* name : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        const QString path = QStringLiteral("/") + name;
        const QFileInfo info(path);
        if (info.isSymLink()) {
            char target[4096];
            const ssize_t n = readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
            if (n < 0)
                return failed("readlink " + path);
            target[n] = '\0';
            if (symlink(target, QFile::encodeName(kRoot + path).constData()) != 0)
                return failed("symlink " + path);
        } else if (info.isDir() && !bindIn(path, why)) {
            return false;
        }
    }
    QStringList dirs{"/usr", "/etc", "/var", "/dev", "/proc", "/sys", "/run", "/opt"};
    dirs += visible;
    for (const QString& dir : dirs)
        if (QFileInfo(dir).isDir() && !g_bound.contains(dir) && !bindIn(dir, why))
            return false;
    // Xvfb, run as root, compiles its keymap to /var/lib/xkb/server-N.xkm,
    // N its display. Each test's server finds its own /tmp empty and so
    // takes display 0: a shared directory would have several servers write
    // and remove the same file at once ("Failed to compile keymap").
    const QByteArray keymaps = QByteArray(kRoot) + "/var/lib/xkb";
    if (QFileInfo(QString::fromLocal8Bit(keymaps)).isDir() &&
        mount("keymaps", keymaps.constData(), "tmpfs", 0, "mode=0755") != 0)
        return failed("tmpfs on /var/lib/xkb");
    // Empty /tmp, /home and /root of the sandbox's own; /tmp may hold a
    // bound build directory already.
    const struct {
        const char* dir;
        mode_t mode;
    } empties[] = {{"/tmp", 01777}, {"/home", 0755}, {"/root", 0700}};
    for (const auto& e : empties) {
        const QByteArray dir = QByteArray(kRoot) + e.dir;
        if ((mkdir(dir.constData(), e.mode) != 0 && errno != EEXIST) || chmod(dir.constData(), e.mode) != 0)
            return failed(QString("mkdir ") + dir);
    }

    if (chroot(kRoot) != 0 || chdir("/") != 0)
        return failed("chroot");
    // Qt's runtime directory, so that it does not warn about a missing one.
    mkdir("/tmp/runtime", 0700);
    qputenv("XDG_RUNTIME_DIR", "/tmp/runtime");
    qputenv("HOME", "/root");
    return true;
}

}  // namespace

bool enterPrivateRoot(const QStringList& visible, QString* why)
{
    static int state = 0;  // 0: not tried, 1: inside, -1: refused
    static QString reason;
    if (state == 0)
        state = setUp(visible, &reason) ? 1 : -1;
    *why = reason;
    return state == 1;
}

Hidden::Hidden(const QString& dir)
    : dir_(dir), done_(mount("hidden", QFile::encodeName(dir).constData(), "tmpfs", MS_RDONLY, nullptr) == 0)
{
}

Hidden::~Hidden()
{
    if (done_)
        umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
}

namespace {

// Fixture names are as the viewer keeps them (file_names.h): the file
// system gets their bytes, also where they are not UTF-8.
QByteArray bytesOf(const QString& path) { return marquee::nameOfText(path); }

bool exists(const QString& path)
{
    struct stat st;
    return lstat(bytesOf(path).constData(), &st) == 0;
}

QString parentOf(const QString& path)
{
    return path.section('/', 0, -2, QString::SectionSkipEmpty).prepend('/');
}

int removeOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

Sandbox::~Sandbox()
{
    for (const QString& path : created_)
        nftw(bytesOf(path).constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

QByteArray Sandbox::prepare(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith('/'))
        throw std::runtime_error("fixture path must be absolute: " + path.toStdString());
    for (const QString& dir : g_bound)
        if (clean == dir || clean.startsWith(dir + '/'))
            throw std::runtime_error("fixture inside a machine directory: " + path.toStdString());
    // Remember the outermost directory this creates, to remove it afterwards.
    QString outermost = clean;
    for (QString up = parentOf(clean); !exists(up); up = parentOf(up))
        outermost = up;
    if (!exists(outermost))
        created_ << outermost;
    // The directories down to it, by their bytes.
    const QStringList parts = clean.split('/', Qt::SkipEmptyParts);
    QString dir;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        dir += '/' + parts[i];
        if (mkdir(bytesOf(dir).constData(), 0755) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create the directory of " + path.toStdString());
    }
    return bytesOf(clean);
}

void Sandbox::write(const QString& path, const QByteArray& bytes)
{
    const QByteArray file = prepare(path);
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    if (fd >= 0)
        ::close(fd);
    if (!written)
        throw std::runtime_error("cannot write " + path.toStdString());
}

void Sandbox::putGif(const QString& path, const QVector<QColor>& frames, bool loopForever, int delay)
{
    write(path, testgif::encode(QSize(16, 16), frames, delay, loopForever));
}

void Sandbox::putJpg(const QString& path, const QImage& picture)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "JPG", 95))
        throw std::runtime_error("cannot encode " + path.toStdString());
    write(path, jpeg);
}

void Sandbox::putBytes(const QString& path, const QByteArray& bytes) { write(path, bytes); }

void Sandbox::putDirectory(const QString& path)
{
    if (mkdir(prepare(path).constData(), 0755) != 0)
        throw std::runtime_error("cannot create " + path.toStdString());
}

void Sandbox::putFifo(const QString& path)
{
    if (mkfifo(prepare(path).constData(), 0644) != 0)
        throw std::runtime_error("cannot create " + path.toStdString());
}

QImage solid(const QColor& colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage quadrants(const QVector<QColor>& colours, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = size.width() / 2, h = size.height() / 2;
    painter.fillRect(0, 0, w, h, colours[0]);
    painter.fillRect(w, 0, size.width() - w, h, colours[1]);
    painter.fillRect(0, h, w, size.height() - h, colours[2]);
    painter.fillRect(w, h, size.width() - w, size.height() - h, colours[3]);
    return image;
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace fixtures
