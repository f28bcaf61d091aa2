/*
 * Presents a Linux-style sysfs GPIO tree: /sys/class/gpio with export and unexport, gpioN
 * directories for exported lines and, when chips are given, controller directories under
 * /sys/devices/platform/soc that the class entries link into. A path goes through components and
 * resolve, which follows each link that find reports. find then maps the result to a Place, and
 * open turns an attribute Place into a File state. read renders content, while write goes to
 * exportLine or writeAttribute. Line state in lines_ is shared with the board through drive,
 * changeInput and the query methods. An edge marks open value files notified until a read from
 * offset 0, and unexport makes a line's open files stale.
 */
#include "sysfs_gpio.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>

#include <algorithm>

namespace sim {

static const std::string kClass = "/sys/class/gpio";
// The trailing slash makes the prefix tests in owns and find match only /sys/class/gpio itself or
// paths below it, not a name such as /sys/class/gpiox.
static const std::string kClassDir = kClass + "/";
static const std::string kLinePrefix = "gpio";
static const std::string kChipPrefix = "gpiochip";
static const std::string kSoc = "/sys/devices/platform/soc";
static const std::string kSocDir = kSoc + "/";
// How deep links may lead, as the kernel's limit on a lookup.
static const int kMaxLinks = 40;

// The components of an absolute path, "." and ".." taken as the kernel
// takes them.
static std::vector<std::string> components(const std::string& path)
{
    // Empty and "." pieces are dropped, and ".." removes the last kept piece, or nothing at the
    // root. "/sys/class/gpio/../gpio/./export" gives sys, class, gpio, export.
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < path.size()) {
        const size_t slash = path.find('/', at);
        const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        at = slash == std::string::npos ? path.size() : slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else {
            parts.push_back(part);
        }
    }
    return parts;
}

static std::string joined(const std::vector<std::string>& parts, size_t count)
{
    // Joins the first count components as an absolute path; no components gives "/".
    std::string path;
    for (size_t i = 0; i < count && i < parts.size(); i++)
        path += "/" + parts[i];
    return path.empty() ? "/" : path;
}

// A number after a prefix ("gpio8", "gpiochip512"), or -1.
static int numberAfter(const std::string& name, const std::string& prefix)
{
    return name.compare(0, prefix.size(), prefix) == 0 ? pathNumber(name.substr(prefix.size())) : -1;
}

// A line number as sysfs reads it: base 0 (decimal, 0x hex, 0 octal), an
// optional sign and one trailing newline.
static bool parseNumber(const std::string& text, long* value)
{
    // Leading whitespace is refused here because strtol would skip it. errno catches overflow, and
    // end must reach the end with at least one character used. "0x10\n" gives 16, while " 5" and
    // "5\n\n" are refused.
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
    // For example, "out\n" equals "out" but "out\n\n" does not.
    std::string body = text;
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    return body == word;
}

SysfsGpio::SysfsGpio(const std::vector<int>& gpios, const std::vector<GpioChip>& chips,
                     DescriptorTable& files, Events events)
    : chips_(chips), files_(files), events_(std::move(events))
{
    // Only the listed lines get an entry, and exportLine refuses any other number.
    for (int gpio : gpios)
        lines_[gpio];
    // Chips are sorted by base, so a chip's index K, used in the gpiochipK and gpio.K names,
    // follows base order. chipsPowerOn_ is indexed the same way.
    std::sort(chips_.begin(), chips_.end(),
              [](const GpioChip& a, const GpioChip& b) { return a.base < b.base; });
    chipsPowerOn_.assign(chips_.size(), false);
}

bool SysfsGpio::owns(const std::string& path) const
{
    // The soc/ tree exists only when there are chips.
    return path == kClass || path.compare(0, kClassDir.size(), kClassDir) == 0 ||
           (!chips_.empty() && (path == kSoc || path.compare(0, kSocDir.size(), kSocDir) == 0));
}

const SysfsGpio::Line* SysfsGpio::line(int gpio) const
{
    auto it = lines_.find(gpio);
    return it != lines_.end() ? &it->second : nullptr;
}

auto SysfsGpio::attributesOf(Place::Kind directory) -> const Entries&
{
    static const Entries kClassFiles = {{"export", Attribute::Export}, {"unexport", Attribute::Unexport}};
    static const Entries kChipFiles = {{"base", Attribute::Base},
                                       {"label", Attribute::Label},
                                       {"ngpio", Attribute::Ngpio},
                                       {"uevent", Attribute::Uevent}};
    static const Entries kLineFiles = {{"active_low", Attribute::ActiveLow},
                                       {"direction", Attribute::Direction},
                                       {"edge", Attribute::Edge},
                                       {"uevent", Attribute::Uevent},
                                       {"value", Attribute::Value}};
    static const Entries kPowerFiles = {{"control", Attribute::PowerControl},
                                        {"runtime_active_time", Attribute::RuntimeActiveTime},
                                        {"runtime_status", Attribute::RuntimeStatus},
                                        {"runtime_suspended_time", Attribute::RuntimeSuspendedTime}};
    static const Entries kNone;
    // Kinds without attribute files, such as the soc and controller directories, get the empty
    // table.
    switch (directory) {
    case Place::ClassDir: return kClassFiles;
    case Place::ChipDir: return kChipFiles;
    case Place::LineDir: return kLineFiles;
    case Place::PowerDir: return kPowerFiles;
    default: return kNone;
    }
}

// A controller's directory under soc/: its label where that is a name of
// its own, else gpio.K.
std::string SysfsGpio::controllerName(int chip) const
{
    const std::string& label = chips_[static_cast<size_t>(chip)].label;
    // A label is refused when it is empty, "." or "..", holds a slash, is longer than 64, or is
    // shared with another chip. Two chips labelled alike become gpio.0 and gpio.1.
    bool own = !label.empty() && label != "." && label != ".." && label.find('/') == std::string::npos &&
               label.size() <= 64;
    for (size_t other = 0; own && other < chips_.size(); other++)
        own = static_cast<int>(other) == chip || chips_[other].label != label;
    return own ? label : "gpio." + std::to_string(chip);
}

int SysfsGpio::chipOf(int gpio) const
{
    for (size_t i = 0; i < chips_.size(); i++) {
        // The sum is widened to 64 bits so base + ngpio cannot overflow. With the chips sorted,
        // the lowest-base chip holding the line wins.
        if (gpio >= chips_[i].base && int64_t{gpio} < int64_t{chips_[i].base} + chips_[i].ngpio)
            return static_cast<int>(i);
    }
    return -1;
}

std::string SysfsGpio::chipDirectory(int chip) const
{
    // The chip's class directory is named by its base: soc/NAME/gpio/gpiochipBASE.
    return kSocDir + controllerName(chip) + "/gpio/" + kChipPrefix +
           std::to_string(chips_[static_cast<size_t>(chip)].base);
}

std::string SysfsGpio::lineDirectory(int gpio) const
{
    const int chip = chipOf(gpio);
    // A line with no chip has a real directory in the class directory rather than a link.
    if (chip < 0)
        return kClassDir + kLinePrefix + std::to_string(gpio);
    // Here gpiochipK uses the chip's index, not its base; this is the device directory under the
    // controller.
    return kSocDir + controllerName(chip) + "/" + kChipPrefix + std::to_string(chip) + "/gpio/" + kLinePrefix +
           std::to_string(gpio);
}

// What rest (names below a directory, "" for the directory itself) names
// in a line's or controller's directory.
auto SysfsGpio::findInside(Place directory, const std::string& rest) const -> Place
{
    if (rest.empty())
        return directory;
    Place place = directory;
    const size_t slash = rest.find('/');
    const std::string first = rest.substr(0, slash);
    const std::string below = slash == std::string::npos ? "" : rest.substr(slash + 1);
    // power/ may hold exactly one more name, one of its four attributes, and anything else below
    // it is nothing.
    if (first == "power") {
        place.kind = Place::PowerDir;
        if (below.empty())
            return place;
        for (const auto& entry : attributesOf(Place::PowerDir)) {
            if (below == entry.first) {
                place.kind = Place::AttributeFile;
                place.attribute = entry.second;
                return place;
            }
        }
        return Place();
    }
    // Outside power/, only a single name may follow the directory.
    if (!below.empty())
        return Place();
    if (first == "device" || first == "subsystem") {
        place.kind = Place::Link;
        const bool lineDir = directory.kind == Place::LineDir;
        // The targets are relative to the directory that holds the link. subsystem always leads to
        // /sys/class/gpio: from /sys/class/gpio/gpioN it is three levels up to /sys, from
        // soc/NAME/gpiochipK/gpio/gpioN seven and from soc/NAME/gpio/gpiochipBASE six. device
        // leads a line to its gpiochipK and a chip to its controller.
        if (first == "subsystem")
            place.target = lineDir && chipOf(directory.gpio) < 0 ? "../../../class/gpio"
                           : lineDir                            ? "../../../../../../../class/gpio"
                                                                : "../../../../../../class/gpio";
        else if (lineDir && chipOf(directory.gpio) < 0)
            place.kind = Place::Nothing;  // no controller to lead to
        else
            place.target = lineDir ? "../../../" + kChipPrefix + std::to_string(chipOf(directory.gpio))
                                   : "../../../" + controllerName(directory.chip);
        return place;
    }
    for (const auto& entry : attributesOf(directory.kind)) {
        if (first == entry.first) {
            place.kind = Place::AttributeFile;
            place.attribute = entry.second;
            return place;
        }
    }
    return Place();
}

auto SysfsGpio::find(const std::string& path) const -> Place
{
    Place place;
    const std::vector<std::string> parts = components(path);
    // Callers pass a path that owns accepts and that resolve has normalized, so parts begins with
    // sys, class, gpio or with sys, devices, platform, soc.
    if (path == kClass || path.compare(0, kClassDir.size(), kClassDir) == 0) {
        if (parts.size() == 3) {
            place.kind = Place::ClassDir;
            return place;
        }
        const std::string& name = parts[3];
        if (parts.size() == 4) {
            for (const auto& entry : attributesOf(Place::ClassDir)) {
                if (name == entry.first) {
                    place.kind = Place::AttributeFile;
                    place.attribute = entry.second;
                    return place;
                }
            }
        }
        // rest is cut from the text of path after /sys/class/gpio/NAME/, which matches the
        // components only for a normalized path.
        const size_t restAt = kClassDir.size() + name.size() + 1;
        const std::string rest = path.size() > restAt ? path.substr(restAt) : "";
        const int base = numberAfter(name, kChipPrefix);
        // gpiochipBASE is a link into soc/. The link sits in /sys/class/gpio, so ../.. is /sys and
        // chipDirectory without its /sys follows, e.g.
        // ../../devices/platform/soc/pinctrl/gpio/gpiochip512. A name below a link is nothing
        // here, because resolve has already followed the link.
        for (size_t i = 0; base >= 0 && i < chips_.size(); i++) {
            if (chips_[i].base == base) {
                place.chip = static_cast<int>(i);
                place.kind = Place::Link;
                place.target = "../.." + chipDirectory(place.chip).substr(4);
                return parts.size() == 4 ? place : Place();
            }
        }
        place.gpio = numberAfter(name, kLinePrefix);
        if (place.gpio < 0 || !exported(place.gpio))
            return Place();  // gpioN exists only while the line is exported
        // A line on a chip is a link to its directory under soc/; only a line without a chip is a
        // real directory here.
        if (chipOf(place.gpio) >= 0) {
            place.kind = Place::Link;
            place.target = "../.." + lineDirectory(place.gpio).substr(4);
            return parts.size() == 4 ? place : Place();
        }
        place.kind = Place::LineDir;
        return findInside(place, rest);
    }
    // Under soc/: CONTROLLER/gpio/gpiochipBASE/... or
    // CONTROLLER/gpiochipK/gpio/gpioN/...
    if (parts.size() == 4) {
        place.kind = Place::SocDir;
        return place;
    }
    for (size_t i = 0; i < chips_.size() && place.chip < 0; i++) {
        if (parts[4] == controllerName(static_cast<int>(i)))
            place.chip = static_cast<int>(i);
    }
    if (place.chip < 0)
        return Place();
    const GpioChip& chip = chips_[static_cast<size_t>(place.chip)];
    place.kind = Place::ControllerDir;
    if (parts.size() == 5)
        return place;
    auto restFrom = [&parts](size_t from) {
        std::string rest;
        for (size_t i = from; i < parts.size(); i++)
            rest += (rest.empty() ? "" : "/") + parts[i];
        return rest;
    };
    // gpio/ holds only the chip's gpiochipBASE. Otherwise the name must be gpiochipK, with gpio/
    // and this chip's exported lines below it.
    if (parts[5] == "gpio") {
        place.kind = Place::ChipClassDir;
        if (parts.size() == 6)
            return place;
        if (parts[6] != kChipPrefix + std::to_string(chip.base))
            return Place();
        place.kind = Place::ChipDir;
        return findInside(place, restFrom(7));
    }
    if (parts[5] != kChipPrefix + std::to_string(place.chip))
        return Place();
    place.kind = Place::DeviceDir;
    if (parts.size() == 6)
        return place;
    if (parts[6] != "gpio")
        return Place();
    place.kind = Place::LineClassDir;
    if (parts.size() == 7)
        return place;
    place.gpio = numberAfter(parts[7], kLinePrefix);
    // A line shows here only while it is exported and only under its own chip.
    if (place.gpio < 0 || !exported(place.gpio) || chipOf(place.gpio) != place.chip)
        return Place();
    place.kind = Place::LineDir;
    return findInside(place, restFrom(8));
}

std::string SysfsGpio::resolve(const std::string& path) const
{
    std::vector<std::string> parts = components(path);
    int links = 0;
    // Prefixes are tried from the shortest. When one is a link, its target, taken relative to the
    // prefix's parent, replaces it, and the rest of the path is appended.
    for (size_t i = 1; i <= parts.size(); i++) {
        const std::string prefix = joined(parts, i);
        if (!owns(prefix))
            continue;
        const Place place = find(prefix);
        if (place.kind != Place::Link)
            continue;
        // Past 40 links the path gives "", which open and list report as ELOOP.
        if (++links > kMaxLinks)
            return "";
        // For example, with gpio8 on chip 0 named pinctrl, /sys/class/gpio/gpio8/value becomes
        // sys, devices, platform, soc, pinctrl, gpiochip0, gpio, gpio8, value.
        std::vector<std::string> target = components(joined(parts, i - 1) + "/" + place.target);
        const size_t resumeAt = target.size();
        target.insert(target.end(), parts.begin() + static_cast<long>(i), parts.end());
        parts = target;
        i = resumeAt == 0 ? 0 : resumeAt - 1;  // the target may be a link too
    }
    return joined(parts, parts.size());
}

int SysfsGpio::readLink(const std::string& path, std::string* target) const
{
    const std::vector<std::string> parts = components(path);
    // Only the parent is resolved, so the last name is examined as it is rather than followed. A
    // name that is not a link gives EINVAL, a missing one ENOENT, and "/" has no name to read.
    if (parts.empty())
        return EINVAL;
    const std::string parent = resolve(joined(parts, parts.size() - 1));
    const std::string whole = parent + "/" + parts.back();
    if (parent.empty() || !owns(whole))
        return ENOENT;
    const Place place = find(whole);
    if (place.kind == Place::Nothing)
        return ENOENT;
    if (place.kind != Place::Link)
        return EINVAL;
    *target = place.target;
    return 0;
}

// A line's attribute by its class path, a controller's by its class link.
std::string SysfsGpio::tracePath(const std::string& path) const
{
    // A resolved path inside a line's or chip's soc/ directory is spelled again from
    // /sys/class/gpio, so soc/pinctrl/gpiochip0/gpio/gpio8/value becomes
    // /sys/class/gpio/gpio8/value. Any other path, including the controller and device directories
    // themselves, comes back unchanged.
    const std::string resolved = resolve(path);
    if (resolved.compare(0, kSocDir.size(), kSocDir) != 0)
        return path;
    const Place place = find(resolved);
    if (place.kind == Place::Nothing)
        return path;
    const std::string directory =
        place.gpio >= 0 ? lineDirectory(place.gpio) : place.chip >= 0 ? chipDirectory(place.chip) : "";
    const std::string name = place.gpio >= 0 ? kLinePrefix + std::to_string(place.gpio)
                             : place.chip >= 0
                                 ? kChipPrefix + std::to_string(chips_[static_cast<size_t>(place.chip)].base)
                                 : "";
    if (directory.empty() || resolved.compare(0, directory.size(), directory) != 0)
        return path;
    return kClassDir + name + resolved.substr(directory.size());
}

int SysfsGpio::open(const std::string& path, int accessMode, std::unique_ptr<NodeState>* state)
{
    const std::string resolved = resolve(path);
    const Place place = resolved.empty() ? Place() : find(resolved);
    // A directory is opened for reading only (and then as no file the
    // board serves).
    if (place.kind != Place::AttributeFile)
        return resolved.empty()                                     ? ELOOP
               : place.kind == Place::Nothing || accessMode == O_RDONLY ? ENOENT
                                                                        : EISDIR;
    const Attribute a = place.attribute;
    // export and unexport can only be written; label, base, ngpio and the runtime attributes can
    // only be read; the rest can be both.
    const bool writeOnly = a == Attribute::Export || a == Attribute::Unexport;
    const bool readOnly = a == Attribute::Label || a == Attribute::Base || a == Attribute::Ngpio ||
                          a == Attribute::RuntimeActiveTime || a == Attribute::RuntimeStatus ||
                          a == Attribute::RuntimeSuspendedTime;
    if (int error = accessError(accessMode, !writeOnly, !readOnly))
        return error;
    auto file = std::make_unique<File>();
    file->attribute = a;
    file->gpio = place.gpio;
    // A line's file keeps no chip, so content takes the chip branch only for a controller's own
    // attributes.
    file->chip = place.gpio >= 0 ? -1 : place.chip;
    *state = std::move(file);
    return 0;
}

int SysfsGpio::list(const std::string& path, std::vector<std::string>* names) const
{
    const std::string resolved = resolve(path);
    const Place place = resolved.empty() ? Place() : find(resolved);
    if (place.kind == Place::AttributeFile || place.kind == Place::Link)
        return ENOTDIR;
    if (place.kind == Place::Nothing)
        return resolved.empty() ? ELOOP : ENOENT;
    // The names are the directory's attributes followed by what each kind adds. Only chip and line
    // directories are sorted.
    names->clear();
    for (const auto& entry : attributesOf(place.kind))
        names->push_back(entry.first);
    switch (place.kind) {
    case Place::ClassDir:
        for (const GpioChip& chip : chips_)
            names->push_back(kChipPrefix + std::to_string(chip.base));
        for (const auto& l : lines_) {
            if (l.second.exported)
                names->push_back(kLinePrefix + std::to_string(l.first));
        }
        break;
    case Place::SocDir:
        for (size_t i = 0; i < chips_.size(); i++)
            names->push_back(controllerName(static_cast<int>(i)));
        break;
    case Place::ControllerDir:
        names->push_back("gpio");
        names->push_back(kChipPrefix + std::to_string(place.chip));
        break;
    case Place::ChipClassDir: names->push_back(kChipPrefix + std::to_string(chips_[place.chip].base)); break;
    case Place::DeviceDir: names->push_back("gpio"); break;
    case Place::LineClassDir:
        for (const auto& l : lines_) {
            if (l.second.exported && chipOf(l.first) == place.chip)
                names->push_back(kLinePrefix + std::to_string(l.first));
        }
        break;
    case Place::ChipDir:
    case Place::LineDir: {
        // As sysfs lists them: the attributes, the links and power/.
        if (place.kind == Place::ChipDir || chipOf(place.gpio) >= 0)
            names->push_back("device");
        names->push_back("power");
        names->push_back("subsystem");
        std::sort(names->begin(), names->end());
        break;
    }
    default: break;
    }
    return 0;
}

std::string SysfsGpio::content(const File& file) const
{
    // A file's power attributes come from its chip's flag or its line's flag. A file whose line is
    // unknown reads as empty.
    bool powerOn = false;
    if (file.chip >= 0) {
        const GpioChip& chip = chips_[static_cast<size_t>(file.chip)];
        powerOn = chipsPowerOn_[static_cast<size_t>(file.chip)];
        switch (file.attribute) {
        case Attribute::Label: return chip.label + "\n";
        case Attribute::Base: return std::to_string(chip.base) + "\n";
        case Attribute::Ngpio: return std::to_string(chip.ngpio) + "\n";
        default: break;
        }
    } else {
        const Line* l = line(file.gpio);
        if (!l)
            return "";
        powerOn = l->powerOn;
        switch (file.attribute) {
        // value goes through logical, so active_low applies; direction and edge read back as
        // stored.
        case Attribute::Value: return logical(*l) ? "1\n" : "0\n";
        case Attribute::Direction: return l->output ? "out\n" : "in\n";
        case Attribute::Edge: return l->edge + "\n";
        case Attribute::ActiveLow: return l->activeLow ? "1\n" : "0\n";
        default: break;
        }
    }
    switch (file.attribute) {
    case Attribute::PowerControl: return powerOn ? "on\n" : "auto\n";
    case Attribute::RuntimeStatus: return "unsupported\n";
    case Attribute::RuntimeActiveTime:
    case Attribute::RuntimeSuspendedTime: return "0\n";
    default: return "";  // uevent: a class device without a number adds nothing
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
    // The notification is cleared only after the content has been taken and only for a read at
    // offset 0, so reading further in keeps it.
    if (fromStart)
        file.notified = false;
    return n;
}

void SysfsGpio::drive(int gpio, int level)
{
    // Any nonzero level is stored as 1, and outputRose fires only on a change from 0 to 1.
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
    // Exporting an exported line gives EBUSY, and unexporting a line that is not exported gives
    // EINVAL.
    if (l.exported != !exporting)
        return exporting ? EBUSY : EINVAL;
    // The requested callback, when set, can claim a line and so block its export.
    if (exporting && events_.requested && events_.requested(gpio))
        return EBUSY;
    l.exported = exporting;
    // Both export and unexport reset edge, active_low and power control.
    l.edge = "none";
    // Freed, the line forgets being active-low (its level and direction
    // stay as the hardware has them).
    l.activeLow = false;
    l.powerOn = false;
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
    long number;
    switch (file.attribute) {
    case Attribute::Uevent: {
        // A synthetic event: one of the kernel's actions, then its
        // arguments.
        const std::string action = text.substr(0, text.find_first_of(" \n"));
        // Only the first word counts: "add\n" and "change X=1" are accepted, anything else is
        // EINVAL, and acceptance changes nothing.
        for (const char* known : {"add", "remove", "change", "move", "online", "offline", "bind", "unbind"}) {
            if (action == known)
                return 0;
        }
        return EINVAL;
    }
    case Attribute::PowerControl: {
        if (!sysfsEquals(text, "on") && !sysfsEquals(text, "auto"))
            return EINVAL;
        const bool on = sysfsEquals(text, "on");
        // A chip's file sets the chip's flag and a line's file sets the line's flag; content reads
        // it back as on or auto.
        if (file.chip >= 0)
            chipsPowerOn_[static_cast<size_t>(file.chip)] = on;
        else
            lines_[file.gpio].powerOn = on;
        return 0;
    }
    default: break;
    }
    // Only line attributes remain, so a file without a line gets EBADF.
    if (file.gpio < 0)
        return EBADF;
    Line& l = lines_[file.gpio];
    switch (file.attribute) {
    case Attribute::Direction:
        // "in" keeps the current level, "out" and "low" drive 0, and "high" drives 1.
        if (sysfsEquals(text, "in")) {
            l.output = false;
            return 0;
        }
        if (!sysfsEquals(text, "out") && !sysfsEquals(text, "low") && !sysfsEquals(text, "high"))
            return EINVAL;
        // sysfs sets the direction through gpiolib's raw call, which does
        // not refuse a line whose edge interrupt is requested.
        l.output = true;
        // "high" and "low" are the line's levels, whatever active_low says.
        drive(file.gpio, sysfsEquals(text, "high") ? 1 : 0);
        return 0;
    case Attribute::Value:
        if (!l.output)
            return EPERM;  // an input line cannot be driven
        if (!parseNumber(text, &number))
            return EINVAL;
        // Active-low inverts the written value, so writing 1 to an active-low line drives 0; any
        // nonzero number counts as 1.
        drive(file.gpio, (number != 0) != l.activeLow);
        return 0;
    case Attribute::ActiveLow:
        if (!parseNumber(text, &number))
            return EINVAL;
        l.activeLow = number != 0;
        return 0;
    case Attribute::Edge:
        // The word must be one of these four, and on an output line only "none" is accepted.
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
    // write reports its errors as positive codes, where read returns them negated.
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
    // Stale or notified files add POLLERR and POLLPRI to the base events. A read from offset 0
    // clears notified, but stale stays until the file is closed.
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
    // Unknown lines and output lines ignore input, and a negative level toggles the current one.
    if (it == lines_.end() || it->second.output)
        return;
    Line& l = it->second;
    const int before = l.level;
    l.level = level < 0 ? !before : level ? 1 : 0;
    // The level is recorded even on an unexported line, but only an exported one notifies.
    if (l.level == before || !l.exported)
        return;
    // The edges of the value as read: inverted on an active-low line.
    const bool rising = logical(l) == 1;
    if (l.edge == "both" || (l.edge == "rising" && rising) || (l.edge == "falling" && !rising)) {
        files_.forEachOf(this, [gpio](OpenFile& open) {
            File& file = stateOf<File>(open);
            if (file.attribute == Attribute::Value && file.gpio == gpio)
                file.notified = true;
        });
    }
    // pollChanged runs after every change of an exported input, whether or not its edge was
    // selected.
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
    // An unexported or unknown line has direction ""; an unknown line reads level 0 and edge
    // "none".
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
