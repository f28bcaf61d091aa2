// sysfs GPIO as the kernel lays it out. /sys/class/gpio holds the export and
// unexport attributes and a link for each controller (gpiochipBASE) and
// each exported line (gpioN) into the controller's device directory,
// /sys/devices/platform/soc/CONTROLLER/:
//
//   gpio/gpiochipBASE/  base, label, ngpio, device, subsystem, uevent, power/
//   gpiochipK/gpio/gpioN/
//                       active_low, device, direction, edge, subsystem,
//                       uevent, value, power/
//
// (K the controller's index, CONTROLLER its label where that makes a file
// name, else gpio.K). A line outside every controller has its gpioN/
// directory in the class directory itself. Paths through the links are
// followed as the kernel follows them; a file is traced by its class path
// (/sys/class/gpio/gpioN/value) however it was opened.
//
// A line exported as input with an edge other than "none" notifies its open
// value files on each edge of that kind, as kernfs does: they poll with
// POLLPRI|POLLERR until read from offset 0 again. Every attribute is in that
// state right after it is opened, and for good once its line is unexported
// under it (it then fails reads and writes with ENODEV). active_low inverts
// value both ways, and the edges with it; direction's "high" and "low" are
// the line's own levels.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "device_node.h"

namespace sim {

// A GPIO controller as the kernel registered it: lines base to
// base + ngpio - 1.
struct GpioChip {
    std::string label;
    int base;
    int ngpio;
};

class SysfsGpio : public DeviceNode {
public:
    // What the rest of the board hears from the lines.
    struct Events {
        // An output line went from low to high.
        std::function<void(int gpio)> outputRose;
        // A descriptor may poll otherwise than it did.
        std::function<void()> pollChanged;
        // Whether a character-device request holds the line (its export
        // is then refused with EBUSY). Unset: none does.
        std::function<bool(int gpio)> requested;
    };

    // gpios: the board's lines, by the kernel's numbers. chips: the
    // controllers the class directory shows. files: the board's
    // descriptors, for the notification and unexport of the files open on
    // a line.
    SysfsGpio(const std::vector<int>& gpios, const std::vector<GpioChip>& chips, DescriptorTable& files,
              Events events);

    bool owns(const std::string& path) const override;
    int open(const std::string& path, int accessMode, std::unique_ptr<NodeState>* state) override;
    ssize_t read(OpenFile& f, void* buf, size_t count) override;
    int write(OpenFile& f, const uint8_t* data, size_t count) override;
    short pollEvents(const OpenFile& f) const override;
    int list(const std::string& path, std::vector<std::string>* names) const override;
    int readLink(const std::string& path, std::string* target) const override;
    std::string tracePath(const std::string& path) const override;

    // Sets an input line's level from outside (-1 toggles it).
    void changeInput(int gpio, int level);

    bool exported(int gpio) const;
    // "in" or "out"; empty when not exported.
    std::string direction(int gpio) const;
    // The line's own level (active_low does not change it).
    int level(int gpio) const;
    std::string edge(int gpio) const;

private:
    enum class Attribute {
        Export,
        Unexport,
        Direction,
        Value,
        Edge,
        ActiveLow,
        Label,
        Base,
        Ngpio,
        Uevent,
        PowerControl,
        RuntimeActiveTime,
        RuntimeStatus,
        RuntimeSuspendedTime
    };
    struct File : NodeState {
        Attribute attribute;
        int gpio = -1;   // for a line's attributes
        int chip = -1;   // for a controller's attributes
        bool stale = false;    // the line was unexported under it
        bool notified = true;  // an event not acknowledged by a read yet
    };
    struct Line {
        bool exported = false;
        bool output = false;
        bool activeLow = false;
        bool powerOn = false;  // power/control "on", else "auto"
        int level = 0;         // the line's own
        std::string edge = "none";
    };
    // What a path names, links not followed.
    struct Place {
        enum Kind {
            Nothing,
            ClassDir,
            SocDir,         // soc/
            ControllerDir,  // soc/CONTROLLER/
            ChipClassDir,   // soc/CONTROLLER/gpio/
            ChipDir,        // soc/CONTROLLER/gpio/gpiochipBASE/
            DeviceDir,      // soc/CONTROLLER/gpiochipK/
            LineClassDir,   // soc/CONTROLLER/gpiochipK/gpio/
            LineDir,        // .../gpioN/
            PowerDir,       // a line's or controller's power/
            AttributeFile,
            Link
        } kind = Nothing;
        Attribute attribute = Attribute::Export;
        int gpio = -1;
        int chip = -1;
        std::string target;  // a link's
    };
    using Entries = std::vector<std::pair<const char*, Attribute>>;
    // The attributes of a directory of that kind, in listing order.
    static const Entries& attributesOf(Place::Kind directory);

    Place find(const std::string& path) const;
    Place findInside(Place directory, const std::string& rest) const;
    // path with every link in it followed; empty after too many.
    std::string resolve(const std::string& path) const;
    std::string controllerName(int chip) const;
    // The controller of a line, -1 for none.
    int chipOf(int gpio) const;
    std::string lineDirectory(int gpio) const;
    std::string chipDirectory(int chip) const;
    std::string content(const File& file) const;
    const Line* line(int gpio) const;
    int logical(const Line& l) const { return l.level ^ (l.activeLow ? 1 : 0); }
    int exportLine(const std::string& text, bool exporting);
    int writeAttribute(File& file, const std::string& text);
    void drive(int gpio, int level);

    std::map<int, Line> lines_;
    std::vector<GpioChip> chips_;  // by base
    std::vector<bool> chipsPowerOn_;
    DescriptorTable& files_;
    Events events_;
};

}  // namespace sim
