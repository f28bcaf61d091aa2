#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QVector>

namespace testgif {

// A GIF89a of solid-colour frames, one per colour, each shown for
// delayCentiseconds. loopForever adds the looping extension (repeat without
// end); without it the GIF asks to be played once.
QByteArray encode(QSize size, const QVector<QColor>& frames, int delayCentiseconds, bool loopForever);

}  // namespace testgif
