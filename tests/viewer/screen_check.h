#pragma once

#include "xscreen.h"

#include <QColor>
#include <QImage>
#include <QProcessEnvironment>

#include <functional>
#include <string>
#include <vector>

// Empty when the colour covers the visible part of every one of the
// windows (two, as the viewer opens, and some of them visible); else what
// is wrong.
std::string colourCovers(const QImage& shot, const std::vector<ShownWindow>& windows, const QColor& colour);

// This process's environment for a program on the server's display, left
// to choose its platform and renderer as on a desktop.
QProcessEnvironment onDisplay(const Xvfb& server);

// Polls cond every 50 ms until it holds (true) or timeoutMs have passed.
bool pollUntil(const std::function<bool()>& cond, int timeoutMs);

// The program's windows on one of the server's screens and that screen's
// picture, as last looked at.
struct ScreenLook {
    std::vector<ShownWindow> windows;
    QImage shot;
};

// Looks at screen number again and again until the GIF's colour covers
// the windows of class wmClass: empty then; else what was wrong ("the still
// came first" when the still's colour came before it), when stop() holds
// or timeoutMs have passed.
std::string waitForGif(const XScreen& screen, const char* wmClass, int number, const QColor& gif,
                       const QColor& still, int timeoutMs, const std::function<bool()>& stop,
                       ScreenLook* look);
// The same for the still's colour alone.
std::string waitForStill(const XScreen& screen, const char* wmClass, int number, const QColor& still,
                         int timeoutMs, const std::function<bool()>& stop, ScreenLook* look);
