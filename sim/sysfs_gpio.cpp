#include "sysfs_gpio.h"

#include <ctype.h>
#include <errno.h>
#include <poll.h>
#include <stdlib.h>

#include <algorithm>

namespace sim {

static const std::string kClass = "/sys/class/gpio";
static const std::string kClassDir = kClass + "/";
static const std::string kLinePrefix = "gpio";
static const std::string kChipPrefix = "gpiochip";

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

SysfsGpio::SysfsGpio(const std::vector<int>& gpios, const std::vector<GpioChip>& chips,
                     DescriptorTable& files, Events events)
    : chips_(chips), files_(files), events_(std::move(events))
{
    for (int gpio : gpios)
        lines_[gpio];
    std::sort(chips_.begin(), chips_.end(),
              [](const GpioChip& a, const GpioChip& b) { return a.base < b.base; });
}

bool SysfsGpio::owns(const std::string& path) const
{
    return path == kClass || path.compare(0, kClassDir.size(), kClassDir) == 0;
}

const SysfsGpio::Line* SysfsGpio::line(int gpio) const
{
    auto it = lines_.find(gpio);
    return it != lines_.end() ? &it->second : nullptr;
}

auto SysfsGpio::attributesOf(Place::Kind directory) -> const Entries&
{
    static const Entries kClassFiles = {{"export", Attribute::Export}, {"unexport", Attribute::Unexport}};
    static const Entries kChipFiles = {
        {"base", Attribute::Base}, {"label", Attribute::Label}, {"ngpio", Attribute::Ngpio}};
    static const Entries kLineFiles = {
        {"direction", Attribute::Direction}, {"edge", Attribute::Edge}, {"value", Attribute::Value}};
    static const Entries kNone;
    switch (directory) {
    case Place::ClassDir: return kClassFiles;
    case Place::ChipDir: return kChipFiles;
    case Place::LineDir: return kLineFiles;
    default: return kNone;
    }
}

// Walks path down from the class directory: its attributes, its
// gpiochipBASE/ directories, and the gpioN/ directory of each exported line.
auto SysfsGpio::find(const std::string& path) const -> Place
{
    Place place;
    if (path == kClass) {
        place.kind = Place::ClassDir;
        return place;
    }
    const std::string name = path.substr(kClassDir.size());
    const size_t slash = name.find('/');
    const std::string first = name.substr(0, slash);
    const std::string rest = slash == std::string::npos ? "" : name.substr(slash + 1);
    // Whether file is an attribute of a directory of that kind.
    auto attribute = [&place](Place::Kind directory, const std::string& file) {
        for (const auto& entry : attributesOf(directory)) {
            if (file == entry.first) {
                place.kind = Place::AttributeFile;
                place.attribute = entry.second;
                return true;
            }
        }
        return false;
    };
    if (slash == std::string::npos && attribute(Place::ClassDir, first))
        return place;
    for (const GpioChip& chip : chips_) {
        if (first == kChipPrefix + std::to_string(chip.base))
            place.chip = &chip;
    }
    if (place.chip) {
        place.kind = Place::ChipDir;
    } else if (first.compare(0, kLinePrefix.size(), kLinePrefix) == 0) {
        place.gpio = pathNumber(first.substr(kLinePrefix.size()));
        if (!exported(place.gpio))
            return place;  // gpioN/ exists only while the line is exported
        place.kind = Place::LineDir;
    } else {
        return place;
    }
    if (!rest.empty() && !attribute(place.kind, rest))
        place.kind = Place::Nothing;
    return place;
}

int SysfsGpio::open(const std::string& path, int accessMode, std::unique_ptr<NodeState>* state)
{
    const Place place = find(path);
    if (place.kind != Place::AttributeFile)
        return ENOENT;
    const Attribute a = place.attribute;
    const bool writeOnly = a == Attribute::Export || a == Attribute::Unexport;
    const bool readOnly = a == Attribute::Label || a == Attribute::Base || a == Attribute::Ngpio;
    if (int error = accessError(accessMode, !writeOnly, !readOnly))
        return error;
    auto file = std::make_unique<File>();
    file->attribute = a;
    file->gpio = place.gpio;
    file->chip = place.chip;
    *state = std::move(file);
    return 0;
}

int SysfsGpio::list(const std::string& path, std::vector<std::string>* names) const
{
    const Place place = find(path);
    if (place.kind == Place::AttributeFile)
        return ENOTDIR;
    if (place.kind == Place::Nothing)
        return ENOENT;
    names->clear();
    for (const auto& entry : attributesOf(place.kind))
        names->push_back(entry.first);
    if (place.kind == Place::ClassDir) {
        for (const GpioChip& chip : chips_)
            names->push_back(kChipPrefix + std::to_string(chip.base));
        for (const auto& l : lines_) {
            if (l.second.exported)
                names->push_back(kLinePrefix + std::to_string(l.first));
        }
    }
    return 0;
}

std::string SysfsGpio::content(const File& file) const
{
    if (file.chip) {
        switch (file.attribute) {
        case Attribute::Label: return file.chip->label + "\n";
        case Attribute::Base: return std::to_string(file.chip->base) + "\n";
        case Attribute::Ngpio: return std::to_string(file.chip->ngpio) + "\n";
        default: return "";
        }
    }
    const Line* l = line(file.gpio);
    if (!l)
        return "";
    switch (file.attribute) {
    case Attribute::Value: return l->level ? "1\n" : "0\n";
    case Attribute::Direction: return l->output ? "out\n" : "in\n";
    case Attribute::Edge: return l->edge + "\n";
    default: return "";
    }
}

ssize_t SysfsGpio::read(OpenFile& f, void* buf, size_t count)
{
    File& file = stateOf<File>(f);
    if (file.stale)
        return -ENODEV;
    // Reading from offset 0 shows the attribute afresh and acknowledges its
    // notification; reads further on do not.
    const bool fromStart = f.offset == 0;
    ssize_t n = readContent(f, content(file), buf, count);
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
    if (exporting && events_.requested && events_.requested(gpio))
        return EBUSY;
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
        // sysfs sets the direction through gpiolib's raw call, which does
        // not refuse a line whose edge interrupt is requested.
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
