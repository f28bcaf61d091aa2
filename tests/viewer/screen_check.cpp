#include "screen_check.h"

#include "fixtures.h"

#include <QRegion>

std::string colourCovers(const QImage& shot, const std::vector<ShownWindow>& windows, const QColor& colour)
{
    if (windows.size() != 2)
        return std::to_string(windows.size()) + " windows on the screen";
    QRegion seen;
    for (const ShownWindow& w : windows)
        seen += w.visible;
    if (seen.isEmpty())
        return "no window in sight";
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
