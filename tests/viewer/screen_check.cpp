/*
 * Helpers for tests that watch the viewer on an X server. colourCovers checks that the visible
 * parts of exactly two windows on a screenshot match a colour. waitForGif and waitForStill poll
 * screenshots until the expected colour covers those parts, a stop condition holds, or time runs
 * out. Each returns an empty string on success, otherwise a description of what was seen, and
 * leaves the last windows and screenshot in *look.
 */
#include "screen_check.h"

#include "fixtures.h"

#include <QElapsedTimer>
#include <QRegion>
#include <QThread>

std::string colourCovers(const QImage& shot, const std::vector<ShownWindow>& windows, const QColor& colour)
{
    // Exactly two windows are needed; for example, a single window gives "1 windows on the
    // screen".
    if (windows.size() != 2)
        return std::to_string(windows.size()) + " windows on the screen";
    QRegion seen;
    for (const ShownWindow& w : windows)
        seen += w.visible;
    // If both windows are fully covered there is nothing to compare, so this counts as a failure
    // rather than a pass.
    if (seen.isEmpty())
        return "no window in sight";
    // Checks every pixel of each visible rectangle, edges included, with near's default tolerance,
    // and reports the first mismatch in screen coordinates.
    for (const ShownWindow& w : windows)
        for (const QRect& r : w.visible)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (!fixtures::near(shot.pixelColor(x, y), colour))
                        return "window " + std::to_string(w.id) + ": pixel " + std::to_string(x) + "," +
                               std::to_string(y) + " of the screen is " +
                               shot.pixelColor(x, y).name().toStdString() + ", not " +
                               colour.name().toStdString();
    return {};
}

QProcessEnvironment onDisplay(const Xvfb& server)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("QT_QUICK_BACKEND");
    // Removes the headless settings so that the viewer draws on the X server at this display.
    env.insert("DISPLAY", server.display());
    return env;
}

bool pollUntil(const std::function<bool()>& cond, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // cond is tested before the first sleep, so a condition that already holds returns at once;
    // after that it is polled every 50 ms.
    while (!cond()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

namespace {

std::string lookFor(const XScreen& screen, const char* wmClass, int number, const QColor& colour,
                    ScreenLook* look)
{
    look->windows = screen.shownWindows(wmClass, number);
    look->shot = screen.screenshot(number);
    return colourCovers(look->shot, look->windows, colour);
}

}  // namespace

std::string waitForGif(const XScreen& screen, const char* wmClass, int number, const QColor& gif,
                       const QColor& still, int timeoutMs, const std::function<bool()>& stop,
                       ScreenLook* look)
{
    std::string wrong;
    const bool seen = pollUntil(
        [&] {
            // The GIF colour is tried first. If the still's colour covers the windows instead,
            // polling ends with an error, because the GIF must show before the still.
            if ((wrong = lookFor(screen, wmClass, number, gif, look)).empty())
                return true;
            if (lookFor(screen, wmClass, number, still, look).empty()) {
                wrong = "the still came first";
                return true;
            }
            // When stop() ends the wait, wrong still holds the GIF check's last failure.
            return stop();
        },
        timeoutMs);
    // On a timeout or a stop, wrong is non-empty, so that description is returned.
    return seen || !wrong.empty() ? wrong : "nothing seen in time";
}

std::string waitForStill(const XScreen& screen, const char* wmClass, int number, const QColor& still,
                         int timeoutMs, const std::function<bool()>& stop, ScreenLook* look)
{
    std::string wrong;
    // Returns the last failure text if time ran out or stop() held first; the result is empty once
    // the still's colour covers both windows.
    pollUntil([&] { return (wrong = lookFor(screen, wmClass, number, still, look)).empty() || stop(); },
              timeoutMs);
    return wrong;
}
