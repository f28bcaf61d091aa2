// Formatting of the virtual board's trace lines.
#pragma once

#include <stddef.h>
#include <string>

namespace sim {

// Printable ASCII as it is, \" \\ \n \t, any other byte \xhh.
std::string escapeBytes(const void* data, size_t length);
// Two upper-case hex digits a byte, no spaces.
std::string hexBytes(const void* data, size_t length);
// "ENOENT" for ENOENT, "E123" for numbers without a name here.
std::string errnoName(int error);
// Poll events as "POLLPRI|POLLERR", "0" for none.
std::string pollEventNames(short events);
// Reads C escapes (\n \t \r \\ \" \xHH); false on a malformed escape.
bool unescape(const std::string& text, std::string* out);

}  // namespace sim
