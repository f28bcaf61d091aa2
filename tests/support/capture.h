// What code writes to standard output and standard error, caught at the
// descriptors: every stdio stream and thread that writes there is caught,
// and nothing of GoogleTest is needed, so fuzz targets use it too.
#pragma once

#include <functional>
#include <string>

namespace test {

struct Output {
    std::string out;
    std::string err;
};

// Runs body with descriptors 1 and 2 each sent to a file of their own, and
// returns what reached them. Sanitizer reports go to the real standard
// error meanwhile (see terminalDescriptor), so a finding is never caught.
Output capture(const std::function<void()>& body);
// The same for one of them; the other goes where it went before.
std::string stdoutOf(const std::function<void()>& body);
std::string stderrOf(const std::function<void()>& body);

// A descriptor of the standard error the process started with, for lines
// that must reach a person even during a capture.
int terminalDescriptor();

}  // namespace test
