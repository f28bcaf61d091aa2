#pragma once

#include <string>

// The log holds one event a line. Whatever goes into it (names, paths,
// the programs' output) has its control characters written out, so no
// text can end a line or start one of its own.

// A value in double quotes: backslash, quote and control characters as
// \\, \", \n, \r, \t and \xNN.
std::string logQuoted(const std::string& text);

// A line as written: control characters as \n, \r, \t and \xNN; the rest,
// backslashes included, as it is.
std::string logSafe(const std::string& line);
