// sysfs GPIO, /sys/class/gpio: the export and unexport attributes, a
// gpiochipBASE/ directory for each GPIO controller with its read-only label,
// base and ngpio, and for each exported line a gpioN/ directory with
// direction, value and edge. Its directories list their entries.
//
// A line exported as input with an edge other than "none" notifies its open
// value files on each edge of that kind, as kernfs does: they poll with
// POLLPRI|POLLERR until read from offset 0 again. Every attribute is in that
// state right after it is opened, and for good once its line is unexported
// under it (it then fails reads and writes with ENODEV).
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

    // Sets an input line's level from outside (-1 toggles it).
    void changeInput(int gpio, int level);

    bool exported(int gpio) const;
    // "in" or "out"; empty when not exported.
    std::string direction(int gpio) const;
    int level(int gpio) const;
    std::string edge(int gpio) const;

private:
    enum class Attribute { Export, Unexport, Direction, Value, Edge, Label, Base, Ngpio };
    struct File : NodeState {
        Attribute attribute;
        int gpio = -1;                   // for the gpioN/ attributes
        const GpioChip* chip = nullptr;  // for the gpiochipBASE/ attributes
        bool stale = false;              // the line was unexported under it
        bool notified = true;            // an event not acknowledged by a read yet
    };
    struct Line {
        bool exported = false;
        bool output = false;
        int level = 0;
        std::string edge = "none";
    };
    // What a path names: a directory, an attribute or nothing.
    struct Place {
        enum Kind { Nothing, ClassDir, ChipDir, LineDir, AttributeFile } kind = Nothing;
        Attribute attribute = Attribute::Export;
        int gpio = -1;
        const GpioChip* chip = nullptr;
    };
    using Entries = std::vector<std::pair<const char*, Attribute>>;
    // The attributes of a directory of that kind, in listing order.
    static const Entries& attributesOf(Place::Kind directory);

    Place find(const std::string& path) const;
    std::string content(const File& file) const;
    const Line* line(int gpio) const;
    int exportLine(const std::string& text, bool exporting);
    int writeAttribute(File& file, const std::string& text);
    void drive(int gpio, int level);

    std::map<int, Line> lines_;
    std::vector<GpioChip> chips_;  // by base
    DescriptorTable& files_;
    Events events_;
};

}  // namespace sim
