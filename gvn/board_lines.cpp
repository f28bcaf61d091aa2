/*
 * Records the state of every line exported under /sys/class/gpio once per command, and afterwards
 * puts the lines back. It unexports lines that appeared since, and rewrites the direction and edge
 * of recorded lines where they changed. rememberLines fills the shared found map before
 * identification, keepLine adds to kept the lines a command leaves driven, and restoreLines reads
 * both. forgetLines clears all three so the next command starts afresh. All access goes through
 * the sysfs attribute files, and open and write failures are ignored.
 */
#include "board_lines.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>

#include "kernel.h"

namespace tool {

namespace {

struct Line {
    std::string direction;  // "in" or "out"
    std::string edge;       // "none", "rising", ...; empty when not readable
    // 1 or 0 from the value file; -1 for any other text or none.
    int value = -1;
};

bool remembered = false;
std::map<int, Line> found;
std::set<int> kept;

std::string attributePath(int gpio, const char* attribute)
{
    return "/sys/class/gpio/gpio" + std::to_string(gpio) + "/" + attribute;
}

// An attribute's text without its newline; empty when it cannot be read.
std::string readAttribute(int gpio, const char* attribute)
{
    const int fd = kernelOpen(attributePath(gpio, attribute).c_str(), O_RDONLY);
    if (fd < 0)
        return "";
    char text[32] = {0};
    const ssize_t got = kernelRead(fd, text, sizeof text - 1);
    kernelClose(fd);
    // A failed read (got < 0) gives an empty string, the same as a missing file.
    std::string out(text, got > 0 ? static_cast<size_t>(got) : 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\0'))
        out.pop_back();
    return out;
}

void writeFile(const std::string& path, const std::string& text)
{
    const int fd = kernelOpen(path.c_str(), O_WRONLY);
    if (fd < 0)
        return;
    kernelWrite(fd, text.data(), text.size());
    kernelClose(fd);
}

// The GPIO numbers of the exported lines: the gpioN entries of
// /sys/class/gpio (gpiochipN are controllers).
std::set<int> exportedLines()
{
    std::set<int> lines;
    char names[16384];
    const ssize_t used = kernelListDirectory("/sys/class/gpio", names, sizeof names);
    // The listing is walked as zero-terminated names placed back to back. strnlen is bounded by
    // what is left, so a last name without its zero still stops at used.
    for (ssize_t at = 0; at < used;) {
        const char* name = names + at;
        const size_t length = strnlen(name, static_cast<size_t>(used - at));
        at += static_cast<ssize_t>(length) + 1;
        // Lengths 5 to 14 are "gpio" plus 1 to 10 characters. The digit test then drops gpiochipN,
        // whose suffix begins with a letter.
        if (length < 5 || length > 14 || strncmp(name, "gpio", 4) != 0)
            continue;
        bool digits = true;
        for (size_t i = 4; i < length; i++)
            digits = digits && name[i] >= '0' && name[i] <= '9';
        if (digits)
            lines.insert(atoi(name + 4));
    }
    return lines;
}

}  // namespace

void rememberLines()
{
    // Only the first call records; later calls keep that first picture until forgetLines clears
    // it.
    if (remembered)
        return;
    remembered = true;
    found.clear();
    kept.clear();
    for (int gpio : exportedLines()) {
        Line line;
        line.direction = readAttribute(gpio, "direction");
        line.edge = readAttribute(gpio, "edge");
        const std::string value = readAttribute(gpio, "value");
        line.value = value == "1" ? 1 : value == "0" ? 0 : -1;
        found[gpio] = line;
    }
}

void keepLine(int gpio) { kept.insert(gpio); }

void restoreLines()
{
    if (!remembered)
        return;
    for (int gpio : exportedLines()) {
        if (kept.count(gpio))
            continue;
        const auto before = found.find(gpio);
        // A line that was not exported when the lines were recorded was exported by the command or
        // the library, so it is unexported.
        if (before == found.end()) {
            writeFile("/sys/class/gpio/unexport", std::to_string(gpio));
            continue;
        }
        const Line& was = before->second;
        // An unreadable remembered attribute is left alone, and one that already matches is not
        // rewritten. Worked: a line remembered as "out" with value 1 that now reads "in" gets
        // "high"; with value 0 or -1 it gets "low".
        if (!was.direction.empty() && readAttribute(gpio, "direction") != was.direction) {
            // "high" and "low" set an output and its level at once.
            writeFile(attributePath(gpio, "direction"),
                      was.direction != "out" ? was.direction : was.value == 1 ? "high" : "low");
        }
        if (!was.edge.empty() && readAttribute(gpio, "edge") != was.edge)
            writeFile(attributePath(gpio, "edge"), was.edge);
    }
}

void forgetLines()
{
    remembered = false;
    found.clear();
    kept.clear();
}

}  // namespace tool
