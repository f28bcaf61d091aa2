// The header pins a board of the table may have. Apart from the table so
// that what checks a pin before any board is known (a cabinet's wiring, the
// virtual board's options) reads these two numbers and not the table.
#pragma once

namespace gvn {

constexpr int kFirstHeaderPin = 1;
constexpr int kLastHeaderPin = 43;

}  // namespace gvn
