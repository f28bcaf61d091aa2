#include "xscreen.h"

#include <QElapsedTimer>

#include <algorithm>

// After Qt: Xlib defines macros that clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

Xvfb::Xvfb(int width, int height)
{
    // -displayfd: Xvfb chooses a free display and prints it once it is ready.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QStringLiteral("Xvfb"),
                   {"-displayfd", "1", "-screen", "0", QStringLiteral("%1x%2x24").arg(width).arg(height),
                    "-wr", "-nolisten", "tcp", "-nolisten", "local"});
    if (!process_.waitForStarted(10000)) {
        error_ = "cannot start Xvfb: " + process_.errorString();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    while (!out.contains('\n') && clock.elapsed() < 30000 && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(1000);
        out += process_.readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        error_ = "Xvfb did not start: " + QString::fromLocal8Bit(process_.readAllStandardError());
        return;
    }
    display_ = ':' + QString::fromLatin1(out.trimmed());
}

Xvfb::~Xvfb()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(10000);
    }
}

XScreen::XScreen(const QString& display) : display_(XOpenDisplay(display.toLatin1().constData()))
{
    Display* d = static_cast<Display*>(display_);
    int event, error;
    if (d && XCompositeQueryExtension(d, &event, &error)) {
        // Automatic: the screen is still drawn as usual.
        XCompositeRedirectSubwindows(d, DefaultRootWindow(d), CompositeRedirectAutomatic);
        XSync(d, False);
        composited_ = true;
    }
}

XScreen::~XScreen()
{
    if (display_)
        XCloseDisplay(static_cast<Display*>(display_));
}

std::vector<WindowBox> XScreen::windows() const
{
    Display* d = static_cast<Display*>(display_);
    std::vector<WindowBox> found;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width > 1 &&
            a.height > 1)
            found.push_back({children[i], a.x, a.y, a.width, a.height});
    }
    if (children)
        XFree(children);
    std::sort(found.begin(), found.end(), [](const WindowBox& a, const WindowBox& b) { return a.id < b.id; });
    return found;
}

void XScreen::moveResize(unsigned long id, int x, int y, int width, int height)
{
    Display* d = static_cast<Display*>(display_);
    XMoveResizeWindow(d, id, x, y, unsigned(width), unsigned(height));
    XSync(d, False);
}

QImage XScreen::grab(unsigned long drawable, int width, int height) const
{
    Display* d = static_cast<Display*>(display_);
    XImage* x = XGetImage(d, drawable, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!x)
        return QImage();
    QImage shot(width, height, QImage::Format_RGB32);
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px)
            shot.setPixel(px, py, 0xff000000u | (XGetPixel(x, px, py) & 0xffffffu));
    XDestroyImage(x);
    return shot;
}

QImage XScreen::screenshot() const
{
    Display* d = static_cast<Display*>(display_);
    XWindowAttributes a;
    XGetWindowAttributes(d, DefaultRootWindow(d), &a);
    return grab(DefaultRootWindow(d), a.width, a.height);
}

QImage XScreen::contents(const WindowBox& window) const
{
    Display* d = static_cast<Display*>(display_);
    const Pixmap pixmap = XCompositeNameWindowPixmap(d, window.id);
    QImage image = grab(pixmap, window.width, window.height);
    XFreePixmap(d, pixmap);
    return image;
}
