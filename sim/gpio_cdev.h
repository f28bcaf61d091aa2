// The GPIO character devices, /dev/gpiochipN (uAPI v2 of linux/gpio.h): one
// per controller, in the order the controllers registered. A chip answers
// GPIO_GET_CHIPINFO_IOCTL, GPIO_V2_GET_LINEINFO_IOCTL and
// GPIO_V2_GET_LINE_IOCTL; a line request is a descriptor of its own, named
// "line:gpiochipN:OFFSET" in the trace, with the values, config and edge
// events of its lines. Closing the request (the last descriptor of it, as at
// a process's end) frees its lines.
//
// Errors as gpiolib gives them: EBUSY for a line exported through sysfs or
// held by another request, EINVAL for offsets past the chip, flag
// combinations the kernel refuses and short event reads, ENODEV on every
// descriptor of a chip once it is gone.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device_node.h"
#include "sysfs_gpio.h"

namespace sim {

class GpioCdev : public DeviceNode {
public:
    // What the node asks of, and tells, the rest of the board.
    struct Hooks {
        // Whether sysfs has the line (by the kernel's number) exported.
        std::function<bool(int gpio)> exportedInSysfs;
        // The line's level as the board has it now.
        std::function<int(int gpio)> levelOf;
        // A line this node drives went from low to high.
        std::function<void(int gpio)> outputRose;
        // A descriptor may poll otherwise than it did.
        std::function<void()> pollChanged;
        // The board's time in microseconds: the events' timestamps.
        std::function<int64_t()> now;
    };

    GpioCdev(const std::vector<GpioChip>& chips, DescriptorTable& files, Hooks hooks);
    ~GpioCdev() override;

    bool owns(const std::string& path) const override;
    int open(const std::string& path, int accessMode, std::unique_ptr<NodeState>* state) override;
    ssize_t read(OpenFile& f, void* buf, size_t count) override;
    int write(OpenFile& f, const uint8_t* data, size_t count) override;
    bool seekable() const override { return false; }
    int ioctl(OpenFile& f, unsigned long request, unsigned long arg, std::string* line) override;
    short pollEvents(const OpenFile& f) const override;
    int list(const std::string& path, std::vector<std::string>* names) const override;

    // An input line (by the kernel's number) changed level: the requests
    // watching it queue an event of that edge.
    void changeInput(int gpio, int level);
    // Whether a request holds the line, and its level there (-1: none).
    bool requested(int gpio) const;
    int level(int gpio) const;
    // "in" or "out" for a held line, else empty.
    std::string direction(int gpio) const;
    // The level a request left the line at when freed, -1 if none did.
    int levelBefore(int gpio) const;
    // The chip of that label goes away (its driver unbound).
    void removeChip(const std::string& label);
    // What the trace shows of a read's bytes: its events.
    static std::string eventsText(const void* buf, size_t count);

private:
    struct Chip {
        GpioChip info;
        bool gone = false;
    };
    struct Held {
        int request;  // the request's id
        uint64_t flags;
        std::string consumer;
        int level = 0;
    };
    struct Request {
        int chip;
        std::vector<int> offsets;
        std::deque<std::vector<uint8_t>> events;
        uint32_t sequence = 0;
    };
    struct File;
    friend struct File;

    int chipOf(const std::string& path) const;
    int getLine(OpenFile& f, unsigned long arg, std::string* line);
    int lineInfo(int chip, unsigned long arg);
    int requestIoctl(File& file, unsigned long request, unsigned long arg, std::string* line);
    void release(int request);
    void drive(int gpio, Held& held, int level);
    int gpioOf(int chip, int offset) const { return chips_[chip].info.base + offset; }

    std::vector<Chip> chips_;
    std::map<int, Held> held_;  // by the kernel's number
    std::map<int, Request> requests_;
    std::map<int, int> levels_;  // as the last request left them
    int nextRequest_ = 1;
    DescriptorTable& files_;
    Hooks hooks_;
};

}  // namespace sim
