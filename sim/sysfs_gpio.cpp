#include "sysfs_gpio.h"

#include <ctype.h>
#include <errno.h>
#include <poll.h>
#include <stdlib.h>

namespace sim {

static const std::string kClassDir = "/sys/class/gpio/";
static const std::string kLineDir = kClassDir + "gpio";

// A line number as sysfs reads it: base 0 (decimal, 0x hex, 0 octal), an
// optional sign and one trailing newline.
static bool parseNumber(const std::string& text, long* value)
{
    std::string body = text;
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    if (body.empty() || isspace(static_cast<unsigned char>(body[0])))
        return false;
    errno = 0;
    char* end;
    *value = strtol(body.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && end != body.c_str();
}

// sysfs_streq: equal, ignoring one trailing newline.
static bool sysfsEquals(const std::string& text, const char* word)
{
    std::string body = text;
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    return body == word;
}

SysfsGpio::SysfsGpio(const std::vector<int>& gpios, DescriptorTable& files, Events events)
    : files_(files), events_(std::move(events))
{
    for (int gpio : gpios)
        lines_[gpio];
}

bool SysfsGpio::owns(const std::string& path) const
{
    return path.compare(0, kClassDir.size(), kClassDir) == 0;
}

const SysfsGpio::Line* SysfsGpio::line(int gpio) const
{
    auto it = lines_.find(gpio);
    return it != lines_.end() ? &it->second : nullptr;
}

int SysfsGpio::open(const std::string& path, int accessMode, std::unique_ptr<NodeState>* state)
{
    auto file = std::make_unique<File>();
    if (path == kClassDir + "export" || path == kClassDir + "unexport") {
        // Write-only attributes.
        if (int error = accessError(accessMode, false, true))
            return error;
        file->attribute = path == kClassDir + "export" ? Attribute::Export : Attribute::Unexport;
        *state = std::move(file);
        return 0;
    }
    if (path.compare(0, kLineDir.size(), kLineDir) != 0)
        return ENOENT;
    const size_t slash = path.find('/', kLineDir.size());
    if (slash == std::string::npos)
        return ENOENT;
    file->gpio = pathNumber(path.substr(kLineDir.size(), slash - kLineDir.size()));
    const Line* l = line(file->gpio);
    if (!l || !l->exported)
        return ENOENT;  // gpioN/ exists only while the line is exported
    const std::string attribute = path.substr(slash + 1);
    if (attribute == "direction")
        file->attribute = Attribute::Direction;
    else if (attribute == "value")
        file->attribute = Attribute::Value;
    else if (attribute == "edge")
        file->attribute = Attribute::Edge;
    else
        return ENOENT;
    *state = std::move(file);
    return 0;
}

ssize_t SysfsGpio::read(OpenFile& f, void* buf, size_t count)
{
    File& file = stateOf<File>(f);
    if (file.stale)
        return -ENODEV;
    std::string content;
    if (const Line* l = line(file.gpio)) {
        switch (file.attribute) {
        case Attribute::Value: content = l->level ? "1\n" : "0\n"; break;
        case Attribute::Direction: content = l->output ? "out\n" : "in\n"; break;
        case Attribute::Edge: content = l->edge + "\n"; break;
        default: break;
        }
    }
    // Reading from offset 0 shows the attribute afresh and acknowledges its
    // notification; reads further on do not.
    const bool fromStart = f.offset == 0;
    ssize_t n = readContent(f, content, buf, count);
    if (fromStart)
        file.notified = false;
    return n;
}

void SysfsGpio::drive(int gpio, int level)
{
    Line& l = lines_[gpio];
    const int before = l.level;
    l.level = level ? 1 : 0;
    if (before == 0 && l.level == 1)
        events_.outputRose(gpio);
}

int SysfsGpio::exportLine(const std::string& text, bool exporting)
{
    long number;
    if (!parseNumber(text, &number) || !lines_.count(static_cast<int>(number)))
        return EINVAL;  // no such line
    const int gpio = static_cast<int>(number);
    Line& l = lines_[gpio];
    if (l.exported != !exporting)
        return exporting ? EBUSY : EINVAL;
    l.exported = exporting;
    l.edge = "none";
    if (exporting)
        return 0;
    files_.forEachOf(this, [gpio](OpenFile& open) {
        File& file = stateOf<File>(open);
        if (file.gpio == gpio)
            file.stale = true;  // its gpioN/ files are gone
    });
    events_.pollChanged();  // a removed attribute polls as notified
    return 0;
}

int SysfsGpio::writeAttribute(File& file, const std::string& text)
{
    Line& l = lines_[file.gpio];
    long number;
    switch (file.attribute) {
    case Attribute::Direction:
        if (sysfsEquals(text, "in")) {
            l.output = false;
            return 0;
        }
        if (!sysfsEquals(text, "out") && !sysfsEquals(text, "low") && !sysfsEquals(text, "high"))
            return EINVAL;
        // gpiolib will not turn a line that raises edge interrupts into an
        // output.
        if (l.edge != "none")
            return EIO;
        l.output = true;
        drive(file.gpio, sysfsEquals(text, "high") ? 1 : 0);
        return 0;
    case Attribute::Value:
        if (!l.output)
            return EPERM;  // an input line cannot be driven
        if (!parseNumber(text, &number))
            return EINVAL;
        drive(file.gpio, number != 0);
        return 0;
    case Attribute::Edge:
        for (const char* kind : {"none", "rising", "falling", "both"}) {
            if (sysfsEquals(text, kind)) {
                // An output line cannot be used as an interrupt.
                if (l.output && std::string(kind) != "none")
                    return EIO;
                l.edge = kind;
                return 0;
            }
        }
        return EINVAL;
    default: return EBADF;
    }
}

int SysfsGpio::write(OpenFile& f, const uint8_t* data, size_t count)
{
    File& file = stateOf<File>(f);
    if (file.stale)
        return ENODEV;
    const std::string text(reinterpret_cast<const char*>(data), count);
    if (file.attribute == Attribute::Export || file.attribute == Attribute::Unexport)
        return exportLine(text, file.attribute == Attribute::Export);
    return writeAttribute(file, text);
}

short SysfsGpio::pollEvents(const OpenFile& f) const
{
    const File& file = stateOf<File>(f);
    short events = DeviceNode::pollEvents(f);
    if (file.stale || file.notified)
        events |= POLLERR | POLLPRI;
    return events;
}

// Notifies the line's open value files when the change is an edge of the
// kind selected.
void SysfsGpio::changeInput(int gpio, int level)
{
    auto it = lines_.find(gpio);
    if (it == lines_.end() || it->second.output)
        return;
    Line& l = it->second;
    const int before = l.level;
    l.level = level < 0 ? !before : level ? 1 : 0;
    if (l.level == before || !l.exported)
        return;
    const bool rising = l.level == 1;
    if (l.edge == "both" || (l.edge == "rising" && rising) || (l.edge == "falling" && !rising)) {
        files_.forEachOf(this, [gpio](OpenFile& open) {
            File& file = stateOf<File>(open);
            if (file.attribute == Attribute::Value && file.gpio == gpio)
                file.notified = true;
        });
    }
    events_.pollChanged();
}

bool SysfsGpio::exported(int gpio) const
{
    const Line* l = line(gpio);
    return l && l->exported;
}

std::string SysfsGpio::direction(int gpio) const
{
    const Line* l = line(gpio);
    if (!l || !l->exported)
        return "";
    return l->output ? "out" : "in";
}

int SysfsGpio::level(int gpio) const
{
    const Line* l = line(gpio);
    return l ? l->level : 0;
}

std::string SysfsGpio::edge(int gpio) const
{
    const Line* l = line(gpio);
    return l ? l->edge : "none";
}

}  // namespace sim
