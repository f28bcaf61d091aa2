// The virtual board's open file descriptions: what each descriptor was
// opened as (path and flags), where it reads from next, which device node
// serves it and what that node keeps for it.
//
// Like the nodes, the table has no lock: the board calls it with its own
// lock held.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class DeviceNode;

// What a node keeps per open file (the line a sysfs file belongs to, the
// address an i2c-dev descriptor selected); each node derives its own.
struct NodeState {
    virtual ~NodeState() = default;
};

struct OpenFile {
    std::string path;
    int flags;  // as passed to open: the access mode, O_CLOEXEC, ...
    DeviceNode* node;
    std::unique_ptr<NodeState> state;
    off_t offset = 0;

    bool readable() const;
    bool writable() const;
};

class DescriptorTable {
public:
    // The lowest free descriptor from 3 on (0 to 2 are the standard streams).
    int add(OpenFile file);
    OpenFile* find(int fd);
    const OpenFile* find(int fd) const;
    // False when fd was not open.
    bool release(int fd);
    // The name trace lines give fd: its path, or "fd=N" when it is not open.
    std::string name(int fd) const;
    int count() const { return static_cast<int>(files_.size()); }
    // The names of the descriptors a program started now would inherit
    // (those open without O_CLOEXEC), in descriptor order.
    std::vector<std::string> inheritable() const;

    // Calls visit(file) for every open file that node serves.
    template <class Visit>
    void forEachOf(const DeviceNode* node, Visit visit)
    {
        for (auto& entry : files_) {
            if (entry.second.node == node)
                visit(entry.second);
        }
    }

private:
    std::map<int, OpenFile> files_;
};

}  // namespace sim
