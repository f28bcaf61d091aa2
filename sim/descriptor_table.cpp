/*
 * Keeps open files in a map ordered by descriptor number, hands out the lowest free number from 3
 * upward, and looks files up or erases them by that number.
 */
#include "descriptor_table.h"

#include <fcntl.h>

namespace sim {

static const int kFirstDescriptor = 3;

// An access mode of 3 (O_ACCMODE) passes as read-write, as Linux lets it.
bool OpenFile::readable() const { return (flags & O_ACCMODE) != O_WRONLY; }
// O_RDONLY is 0, so only a read-only open refuses writes; O_WRONLY and O_RDWR both pass.
bool OpenFile::writable() const { return (flags & O_ACCMODE) != O_RDONLY; }

int DescriptorTable::add(OpenFile file)
{
    // Probes upward from 3: with 3, 4 and 5 open and 4 released, the next add returns 4.
    int fd = kFirstDescriptor;
    while (files_.count(fd))
        fd++;
    files_.emplace(fd, std::move(file));
    return fd;
}

OpenFile* DescriptorTable::find(int fd)
{
    auto it = files_.find(fd);
    return it != files_.end() ? &it->second : nullptr;
}

const OpenFile* DescriptorTable::find(int fd) const
{
    auto it = files_.find(fd);
    return it != files_.end() ? &it->second : nullptr;
}

bool DescriptorTable::release(int fd) { return files_.erase(fd) != 0; }

std::string DescriptorTable::name(int fd) const
{
    const OpenFile* f = find(fd);
    return f ? f->path : "fd=" + std::to_string(fd);
}

std::vector<std::string> DescriptorTable::inheritable() const
{
    std::vector<std::string> names;
    for (const auto& entry : files_) {
        if (!(entry.second.flags & O_CLOEXEC))
            names.push_back(entry.second.path);
    }
    return names;
}

}  // namespace sim
