#pragma once

#include "xscreen.h"

#include <QColor>
#include <QImage>

#include <string>
#include <vector>

// Empty when the colour covers the visible part of every one of the
// windows (two, as the viewer opens, and some of them visible); else what
// is wrong.
std::string colourCovers(const QImage& shot, const std::vector<ShownWindow>& windows, const QColor& colour);
