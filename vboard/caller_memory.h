// The memory of the process whose call a FUSE request carries: buffers an
// ioctl argument points to are read and written there, by pid
// (process_vm_readv, process_vm_writev), as the kernel would copy them.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

namespace vboard {

class CallerMemory {
public:
    explicit CallerMemory(pid_t pid) : pid_(pid) {}
    // 0, or EFAULT when the range cannot be read or written whole.
    int read(uint64_t address, void* into, size_t length) const;
    int write(uint64_t address, const void* from, size_t length) const;

private:
    pid_t pid_;
};

}  // namespace vboard
