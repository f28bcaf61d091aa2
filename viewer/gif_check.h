// Whether a file is a GIF the scene can play: read through its blocks
// before the scene starts, so that a file it cannot play switches to the
// still at once, with a line saying why, instead of leaving the window
// black or holding a picture that never ends.
#pragma once

#include <QString>

namespace marquee {

// The most pixels a GIF's frames (and its logical screen) may have: 4096 ×
// 4096, 64 MB for each picture decoded at 4 bytes a pixel. Marquee GIFs are
// some 1920 × 360; a larger one would take the board's memory, or show
// nothing when Qt cannot allocate it.
inline constexpr qint64 kMaxGifPixels = 4096LL * 4096LL;

// "" when path (from the root when it does not begin with "/"; a name as
// file_names.h keeps it) names a readable GIF with at least one picture,
// none larger than kMaxGifPixels; else why not, such as "not a GIF", "no
// such file", "not a regular file".
QString gifProblem(const QString& path);

}  // namespace marquee
