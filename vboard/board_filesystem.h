// The virtual board's files served by FUSE (libfuse3's low-level API): each
// request becomes the board call an in-process caller makes, on the same
// device models, so the board traces it as it traces theirs.
//
// The file system mirrors the real paths from its root: /sys/class/gpio/…,
// the spidev and i2c-dev devices under /dev, /run/machine.id and
// /proc/device-tree/model, as the board has them; the directories above
// them hold nothing else. Lookups and attributes are never cached (entry
// and attribute timeouts of 0), so an export's directory appears at once;
// every file is direct I/O (no page cache between caller and board).
//
// Requests are served one at a time, in the order the kernel queues them:
// the trace keeps the caller's order (a close's release included). The
// board's other threads (the inputs' timer) only change lines, which
// notifies the polls waiting on them.
#pragma once

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "virtual_board.h"

struct fuse_session;
struct fuse_pollhandle;

namespace vboard {

class BoardFilesystem {
public:
    // roots: the board's files and directories to serve (the mount binds
    // each at its own path).
    BoardFilesystem(sim::VirtualBoard& board, std::vector<std::string> roots);
    ~BoardFilesystem();

    // Mounts at directory: 0, or an error number.
    int mount(const std::string& directory);
    // Serves until the session is told to end (a signal, the mount going);
    // then unmounts.
    void serve();
    // Tells the polls waiting on the board's files to ask again (the
    // board's onPollChange hook).
    void pollChanged();
    // The groups the board's files belong to (0: root's, as udev leaves
    // them where a group does not exist).
    struct Groups {
        gid_t gpio = 0;
        gid_t spi = 0;
        gid_t i2c = 0;
    };
    void groups(const Groups& groups) { groups_ = groups; }
    // Called after each call that may change the panel.
    void onChange(std::function<void()> hook) { onChange_ = std::move(hook); }

    // The low-level operations, by path and board descriptor.
    struct Ops;

private:
    friend struct Ops;
    enum Kind { kNothing, kFile, kDirectory, kLink };
    void changed();
    Kind kindOf(const std::string& path) const;
    // The inode of a path, given one on first sight.
    uint64_t inodeOf(const std::string& path);
    std::string pathOf(uint64_t inode);
    std::vector<std::string> namesIn(const std::string& directory) const;
    unsigned modeOf(const std::string& path, Kind kind) const;
    gid_t groupOf(const std::string& path, Kind kind) const;

    sim::VirtualBoard& board_;
    std::vector<std::string> roots_;
    Groups groups_;
    time_t started_;  // the files' times, as a boot's
    fuse_session* session_ = nullptr;
    std::function<void()> onChange_;

    std::mutex inodesMutex_;
    std::map<std::string, uint64_t> inodes_;
    std::vector<std::string> paths_;  // by inode - 1

    // The latest poll handle of each board descriptor that polled.
    std::mutex pollMutex_;
    std::map<int, fuse_pollhandle*> polls_;
};

}  // namespace vboard
