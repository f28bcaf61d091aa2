// sysfs GPIO, /sys/class/gpio: the export and unexport attributes, and for
// each exported line a gpioN/ directory with direction, value and edge.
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
#include <vector>

#include "device_node.h"

namespace sim {

class SysfsGpio : public DeviceNode {
public:
    // What the rest of the board hears from the lines.
    struct Events {
        // An output line went from low to high.
        std::function<void(int gpio)> outputRose;
        // A descriptor may poll otherwise than it did.
        std::function<void()> pollChanged;
    };

    // gpios: the board's lines. files: the board's descriptors, for the
    // notification and unexport of the files open on a line.
    SysfsGpio(const std::vector<int>& gpios, DescriptorTable& files, Events events);

    bool owns(const std::string& path) const override;
    int open(const std::string& path, int accessMode, std::unique_ptr<NodeState>* state) override;
    ssize_t read(OpenFile& f, void* buf, size_t count) override;
    int write(OpenFile& f, const uint8_t* data, size_t count) override;
    short pollEvents(const OpenFile& f) const override;

    // Sets an input line's level from outside (-1 toggles it).
    void changeInput(int gpio, int level);

    bool exported(int gpio) const;
    // "in" or "out"; empty when not exported.
    std::string direction(int gpio) const;
    int level(int gpio) const;
    std::string edge(int gpio) const;

private:
    enum class Attribute { Export, Unexport, Direction, Value, Edge };
    struct File : NodeState {
        Attribute attribute;
        int gpio = -1;         // for the gpioN/ attributes
        bool stale = false;    // the line was unexported under it
        bool notified = true;  // an event not acknowledged by a read yet
    };
    struct Line {
        bool exported = false;
        bool output = false;
        int level = 0;
        std::string edge = "none";
    };

    const Line* line(int gpio) const;
    int exportLine(const std::string& text, bool exporting);
    int writeAttribute(File& file, const std::string& text);
    void drive(int gpio, int level);

    std::map<int, Line> lines_;
    DescriptorTable& files_;
    Events events_;
};

}  // namespace sim
