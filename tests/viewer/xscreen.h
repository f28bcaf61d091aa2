#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include <vector>

// A process that dies with the test: killed when the test process ends,
// even by a crash or Xlib's exit on an X error, so that no server or window
// manager is left holding the test's output open.
class ChildProcess : public QProcess {
protected:
    void setupChildProcess() override;
};

// A private X server (Xvfb) on a display number it picks itself, listening
// only on its socket under /tmp, with one X screen of each size given.
// Stopped when this goes.
class Xvfb {
public:
    explicit Xvfb(const std::vector<QSize>& screens);
    Xvfb(int width, int height) : Xvfb(std::vector<QSize>{QSize(width, height)}) {}
    ~Xvfb();
    bool running() const { return !display_.isEmpty(); }
    QString display() const { return display_; }  // such as ":0"
    QString error() const { return error_; }

private:
    ChildProcess process_;
    QString display_;
    QString error_;
};

struct WindowBox {
    unsigned long id;
    int x, y, width, height;
};

// A window of the program as it stands on the screen.
struct ShownWindow {
    unsigned long id;
    QRect geometry;   // on its screen, whatever frame a window manager put round it
    QRegion visible;  // the part of it no other window covers, within the screen
};

// A client connection used to look at and arrange the server's windows.
class XScreen {
public:
    enum Mode {
        // Connect before the windows open: the server keeps every top-level
        // window's contents apart (Composite extension), so that a window
        // hidden under another one can be looked at without moving anything.
        Composited,
        // Redirects nothing: the screen is drawn as it would be without us.
        AsIs,
    };
    explicit XScreen(const QString& display, Mode mode = Composited);
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool connected() const { return display_ != nullptr && (mode_ == AsIs || composited_); }
    // Mapped top-level windows larger than 1x1, in creation order.
    std::vector<WindowBox> windows() const;
    void moveResize(unsigned long id, int x, int y, int width, int height);
    // An X screen as it is now: its root window's pixels, what a person sees.
    QImage screenshot(int screen = 0) const;
    QSize size(int screen = 0) const;
    // Viewable windows of this WM_CLASS anywhere on the screen (in a window
    // manager's frames too), bottom first.
    std::vector<ShownWindow> shownWindows(const char* wmClass, int screen = 0) const;
    // A window manager has announced itself on the screen (EWMH check window).
    bool windowManagerReady(int screen = 0) const;
    // What the window shows, whatever lies over it (Composited only).
    QImage contents(const WindowBox& window) const;

    // As a window manager that is slow to put windows up: every top-level
    // window asking to be mapped waits until mapHeld(). False where another
    // client already manages the screen.
    bool holdMaps(int screen = 0);
    // The windows asking to be mapped so far (their configure requests are
    // granted meanwhile), waiting up to timeoutMs for the first.
    std::vector<unsigned long> heldMaps(int timeoutMs);
    // Maps the windows held and those that asked since, and lets every later
    // one map at once.
    void mapHeld(const std::vector<unsigned long>& ids, int screen = 0);

private:
    QImage grab(unsigned long drawable, int width, int height) const;
    void* display_;  // Display *
    Mode mode_;
    bool composited_ = false;
};
