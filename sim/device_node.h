// What every device of the virtual board answers: the kernel's file
// operations on the paths it owns. The board looks up the node for a path
// on open and sends each later call on that descriptor to the same node.
//
// Nodes have no lock of their own: the board calls them with its lock held.
// Results follow the kernel's file operations: 0 or a count, an error number
// otherwise (as the return value, or negated where a count is returned).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "descriptor_table.h"

namespace sim {

class DeviceNode {
public:
    virtual ~DeviceNode() = default;

    // Whether path lies in this node's part of the file system; the node
    // then answers its open, ENOENT included.
    virtual bool owns(const std::string& path) const = 0;
    // 0 with the new file's state (null when the node keeps none), or an
    // error number. accessMode is O_RDONLY, O_WRONLY or O_RDWR.
    virtual int open(const std::string& path, int accessMode, std::unique_ptr<NodeState>* state) = 0;
    // Bytes read into buf, or -error. Called on readable files only.
    virtual ssize_t read(OpenFile& f, void* buf, size_t count) = 0;
    // 0 or an error number. Called on writable files only.
    virtual int write(OpenFile& f, const uint8_t* data, size_t count) = 0;
    // How many of count bytes one write hands the node.
    virtual size_t writeLimit(size_t count) const { return count; }
    virtual bool seekable() const { return true; }
    // The result (0 or more) or -error. *line is the trace line of the call
    // as the board wrote it; a node may put a line of its own in its place.
    virtual int ioctl(OpenFile& f, unsigned long request, unsigned long arg, std::string* line);
    // The events the file polls with, before the caller's mask.
    virtual short pollEvents(const OpenFile& f) const;
    // Lists a directory the node owns: 0 with the names of its entries, in
    // the order a listing gives them, ENOTDIR for a file, ENOENT when
    // nothing is there. Nodes of single files need not override it.
    virtual int list(const std::string& path, std::vector<std::string>* names) const;
    // A symbolic link's target: 0 with it, EINVAL when path is no link,
    // ENOENT when nothing is there. Links on the way are followed.
    virtual int readLink(const std::string& path, std::string* target) const;
    // The path the trace names a file by (a node whose files have several
    // paths names each by one).
    virtual std::string tracePath(const std::string& path) const { return path; }
};

// The node state of f, of the type its node gave it.
template <class State>
State& stateOf(OpenFile& f)
{
    return static_cast<State&>(*f.state);
}
template <class State>
const State& stateOf(const OpenFile& f)
{
    return static_cast<const State&>(*f.state);
}

// EACCES when a file of a node that can only be read (or only written) is
// opened for the other access too, else 0.
int accessError(int accessMode, bool canRead, bool canWrite);
// A read of a file whose whole content is content: from the file's offset,
// at most count bytes, moving the offset on.
ssize_t readContent(OpenFile& f, const std::string& content, void* buf, size_t count);
// A device number as it appears in a path ("gpio8", "i2c-1"): decimal
// digits without a leading zero, up to INT_MAX; -1 for anything else.
int pathNumber(const std::string& text);

}  // namespace sim
