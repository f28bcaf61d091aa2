#pragma once

#include <QImage>
#include <QProcess>
#include <QString>

#include <vector>

// A private X server (Xvfb) on a display number it picks itself, listening
// only on its socket under /tmp. Stopped when this goes.
class Xvfb {
public:
    Xvfb(int width, int height);
    ~Xvfb();
    bool running() const { return !display_.isEmpty(); }
    QString display() const { return display_; }  // such as ":0"
    QString error() const { return error_; }

private:
    QProcess process_;
    QString display_;
    QString error_;
};

struct WindowBox {
    unsigned long id;
    int x, y, width, height;
};

// A client connection used to look at and arrange the server's windows.
// Connect before the windows open: it has the server keep every top-level
// window's contents apart (Composite extension), so that a window hidden
// under another one can be looked at without moving anything.
class XScreen {
public:
    explicit XScreen(const QString& display);
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool connected() const { return display_ != nullptr && composited_; }
    // Mapped top-level windows larger than 1x1, in creation order.
    std::vector<WindowBox> windows() const;
    void moveResize(unsigned long id, int x, int y, int width, int height);
    // The whole screen as it is now.
    QImage screenshot() const;
    // What the window shows, whatever lies over it.
    QImage contents(const WindowBox& window) const;

private:
    QImage grab(unsigned long drawable, int width, int height) const;
    void* display_;  // Display *
    bool composited_ = false;
};
