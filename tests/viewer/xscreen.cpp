/*
 * Starts an Xvfb server for tests and looks at and steers what it shows through Xlib. Xvfb
 * launches the server with -displayfd and reads back the display it chose. XScreen opens a
 * connection to that display and, in Composited mode, redirects top-level windows offscreen so
 * contents() can read a window's pixmap. windows() and shownWindows() list viewable windows, the
 * latter with the part of each window that no higher top-level window hides; grab() and
 * screenshot() copy pixels into a QImage. holdMaps(), heldMaps() and mapHeld() are called in that
 * order: take the root's map redirect, collect MapRequests while passing ConfigureRequests on,
 * then let go and map what was collected.
 */
#include "xscreen.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/prctl.h>

// After Qt: Xlib defines macros that clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

// Runs in the child between fork and exec: the kernel sends it SIGKILL when the parent thread
// dies, so a crashed test leaves no server behind.
void ChildProcess::setupChildProcess() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

namespace {

// Windows come and go while they are looked at (a window manager's frames,
// Qt's helper windows): a request about one that has just gone fails with
// BadWindow or BadDrawable, or BadMatch for an image of one being unmapped.
// Its call then reports failure to the caller, instead of Xlib's default
// handler ending the test.
int toleratingVanishedWindows(Display* d, XErrorEvent* e)
{
    // These three codes come from windows vanishing and are dropped silently; any other error is
    // printed with its request code, and returning 0 in both cases lets the process go on.
    if (e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch)
        return 0;
    char text[128];
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d)\n", text, e->request_code);
    return 0;
}

}  // namespace

// On any failure error_ holds the reason and display_ is not set.
Xvfb::Xvfb(const std::vector<QSize>& screens)
{
    // -displayfd: Xvfb chooses a free display and prints it once it is ready.
    QStringList args{"-displayfd", "1"};
    // Each screen gets depth 24: a 96x64 size at index 0 becomes "-screen 0 96x64x24".
    for (size_t i = 0; i < screens.size(); ++i)
        args << "-screen" << QString::number(i)
             << QStringLiteral("%1x%2x24").arg(screens[i].width()).arg(screens[i].height());
    args << "-wr"
         << "-nolisten"
         << "tcp"
         << "-nolisten"
         << "local";
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QStringLiteral("Xvfb"), args);
    if (!process_.waitForStarted(10000)) {
        error_ = "cannot start Xvfb: " + process_.errorString();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    // Reads until the display line is complete, 30 seconds pass or Xvfb exits; each wait is capped
    // at one second so the deadline and the process state are rechecked.
    while (!out.contains('\n') && clock.elapsed() < 30000 && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(1000);
        out += process_.readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        error_ = "Xvfb did not start: " + QString::fromLocal8Bit(process_.readAllStandardError());
        return;
    }
    // Output of "99" followed by a newline gives ":99".
    display_ = ':' + QString::fromLatin1(out.trimmed());
}

Xvfb::~Xvfb()
{
    // Asks with SIGTERM first, kills after 10 seconds, then waits again so the process is reaped.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(10000);
    }
}

// XOpenDisplay gives null when it cannot connect, and the Composited branch then does nothing.
// Xlib's error handler is process-wide, so it covers every connection.
XScreen::XScreen(const QString& display, Mode mode)
    : display_(XOpenDisplay(display.toLatin1().constData())), mode_(mode)
{
    XSetErrorHandler(toleratingVanishedWindows);
    Display* d = static_cast<Display*>(display_);
    int event, error;
    if (d && mode == Composited && XCompositeQueryExtension(d, &event, &error)) {
        // Automatic: the screen is still drawn as usual.
        XCompositeRedirectSubwindows(d, DefaultRootWindow(d), CompositeRedirectAutomatic);
        // Makes the redirect take effect before the constructor returns, so contents() can name a
        // window's pixmap at once.
        XSync(d, False);
        composited_ = true;
    }
}

XScreen::~XScreen()
{
    if (display_)
        XCloseDisplay(static_cast<Display*>(display_));
}

// Lists the root's direct children that are viewable and larger than 1x1, with their position
// relative to the root; an X error on one just leaves it out.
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
    // Ordered by window id, not by stacking, so repeated calls list windows alike.
    std::sort(found.begin(), found.end(), [](const WindowBox& a, const WindowBox& b) { return a.id < b.id; });
    return found;
}

void XScreen::moveResize(unsigned long id, int x, int y, int width, int height)
{
    Display* d = static_cast<Display*>(display_);
    XMoveResizeWindow(d, id, x, y, unsigned(width), unsigned(height));
    // Waits for the server to apply the change before returning.
    XSync(d, False);
}

QImage XScreen::grab(unsigned long drawable, int width, int height) const
{
    Display* d = static_cast<Display*>(display_);
    // Null when the drawable has gone or cannot be read, the handler having swallowed the error;
    // the caller then gets a null QImage.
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

QImage XScreen::screenshot(int screen) const
{
    Display* d = static_cast<Display*>(display_);
    const QSize whole = size(screen);
    return grab(RootWindow(d, screen), whole.width(), whole.height());
}

QSize XScreen::size(int screen) const
{
    Display* d = static_cast<Display*>(display_);
    return QSize(DisplayWidth(d, screen), DisplayHeight(d, screen));
}

namespace {

bool hasClass(Display* d, Window w, const char* wmClass)
{
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(d, w, &hint))
        return false;
    // Only res_class, the second WM_CLASS string, is compared.
    const bool same = hint.res_class && std::strcmp(hint.res_class, wmClass) == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return same;
}

std::vector<Window> children(Display* d, Window w)
{
    Window root, parent, *list = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    if (XQueryTree(d, w, &root, &parent, &list, &count))
        found.assign(list, list + count);  // bottom first
    if (list)
        XFree(list);
    return found;
}

// Viewable windows of the class in w's tree, w included.
void collect(Display* d, Window w, const char* wmClass, std::vector<Window>* out)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return;
    if (a.width > 1 && a.height > 1 && hasClass(d, w, wmClass))
        out->push_back(w);
    for (Window child : children(d, w))
        collect(d, child, wmClass, out);
}

}  // namespace

// For each matching window, its root-relative geometry and the part left visible: clipped to the
// screen, minus every top-level window stacked above the one holding it. Windows under the same
// top-level do not hide one another here. E.g. a 96x64 window at 0,0 under a borderless 20x20
// top-level at 10,10 keeps 6144 - 400 = 5744 visible pixels.
std::vector<ShownWindow> XScreen::shownWindows(const char* wmClass, int screen) const
{
    Display* d = static_cast<Display*>(display_);
    const Window root = RootWindow(d, screen);
    const QRect whole(QPoint(0, 0), size(screen));
    // The root's children, bottom first, with the area each covers.
    const std::vector<Window> tops = children(d, root);
    // A default QRect is empty, so a top-level that is not viewable hides nothing.
    std::vector<QRect> covers(tops.size());
    for (size_t i = 0; i < tops.size(); ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, tops[i], &a) && a.map_state == IsViewable)
            covers[i] = QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
    }
    std::vector<ShownWindow> shown;
    for (size_t i = 0; i < tops.size(); ++i) {
        std::vector<Window> found;
        collect(d, tops[i], wmClass, &found);
        for (Window w : found) {
            XWindowAttributes a;
            int x = 0, y = 0;
            Window child;
            if (!XGetWindowAttributes(d, w, &a) || !XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child))
                continue;  // gone meanwhile
            const QRect geometry(x, y, a.width, a.height);
            QRegion visible = QRegion(geometry.intersected(whole));
            for (size_t above = i + 1; above < tops.size(); ++above)
                visible -= QRegion(covers[above]);
            shown.push_back({w, geometry, visible});
        }
    }
    return shown;
}

bool XScreen::windowManagerReady(int screen) const
{
    Display* d = static_cast<Display*>(display_);
    // With only_if_exists True, None means no client ever created the atom, so no window manager
    // has announced itself and no property read is needed.
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type;
    int format;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    // Ready only when the root's property holds exactly one window id.
    const bool set = XGetWindowProperty(d, RootWindow(d, screen), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &left, &data) == Success &&
                     type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return set;
}

// Needs Composited mode for the window to have a pixmap; grabs window.width by window.height from
// it, then frees the pixmap name.
QImage XScreen::contents(const WindowBox& window) const
{
    Display* d = static_cast<Display*>(display_);
    const Pixmap pixmap = XCompositeNameWindowPixmap(d, window.id);
    QImage image = grab(pixmap, window.width, window.height);
    XFreePixmap(d, pixmap);
    return image;
}

bool XScreen::holdMaps(int screen)
{
    Display* d = static_cast<Display*>(display_);
    // Only one client may redirect a root's maps: the request fails with
    // BadAccess where a window manager is there.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSelectInput(d, RootWindow(d, screen), SubstructureRedirectMask);
    XSync(d, False);
    XWindowAttributes a;
    // Success is read back from the root's event mask after XSync, since any BadAccess was
    // swallowed by the temporary handler.
    const bool held = XGetWindowAttributes(d, RootWindow(d, screen), &a) &&
                      (a.your_event_mask & SubstructureRedirectMask) != 0;
    XSetErrorHandler(previous);
    return held;
}

// Waits up to timeoutMs for the first MapRequest, then takes only what is already queued; with 0
// it returns whatever is pending at once. While maps are held, ConfigureRequests are applied as
// asked, since no one else would; other events are dropped.
std::vector<unsigned long> XScreen::heldMaps(int timeoutMs)
{
    Display* d = static_cast<Display*>(display_);
    std::vector<unsigned long> held;
    QElapsedTimer clock;
    clock.start();
    // Until the first has come, then whatever the server has sent by now.
    for (;;) {
        if (XPending(d) == 0) {
            if (!held.empty() || clock.elapsed() >= timeoutMs)
                break;
            QThread::msleep(10);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapRequest) {
            held.push_back(e.xmaprequest.window);
        } else if (e.type == ConfigureRequest) {
            const XConfigureRequestEvent& r = e.xconfigurerequest;
            // Fields in XWindowChanges order, the sibling from above and stack_mode from detail;
            // value_mask picks which ones apply.
            XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
            XConfigureWindow(d, r.window, static_cast<unsigned int>(r.value_mask), &changes);
        }
    }
    return held;
}

void XScreen::mapHeld(const std::vector<unsigned long>& ids, int screen)
{
    Display* d = static_cast<Display*>(display_);
    // Gives up the redirect first so later map requests from clients take effect directly.
    XSelectInput(d, RootWindow(d, screen), NoEventMask);
    XSync(d, False);
    // And those that asked since.
    std::vector<unsigned long> all = ids;
    for (unsigned long id : heldMaps(0))
        all.push_back(id);
    for (unsigned long id : all)
        XMapWindow(d, id);
    XSync(d, False);
}
