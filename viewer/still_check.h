// Whether a still picture can be shown: read through before it is chosen,
// so that a damaged one gives way to the system's default picture, as a
// missing one does, instead of leaving the window black.
#pragma once

#include <QString>

namespace marquee {

// "" when path (a name as file_names.h keeps it) names a picture Qt can
// read; else why not, such as "no such file", "not a picture (Unsupported
// image format)".
QString stillProblem(const QString& path);

}  // namespace marquee
