/*
 * Copies between this process and the memory of process pid_, one iovec on each side, so that a
 * buffer of the caller is reached by its address there.
 */
#include "caller_memory.h"

#include <errno.h>
#include <sys/uio.h>

namespace vboard {

int CallerMemory::read(uint64_t address, void* into, size_t length) const
{
    if (length == 0)
        return 0;
    struct iovec local = {into, length};
    struct iovec remote = {reinterpret_cast<void*>(static_cast<uintptr_t>(address)), length};
    // A short copy and a failed call (-1) both give EFAULT.
    return process_vm_readv(pid_, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length) ? 0 : EFAULT;
}

int CallerMemory::write(uint64_t address, const void* from, size_t length) const
{
    if (length == 0)
        return 0;
    struct iovec local = {const_cast<void*>(from), length};
    struct iovec remote = {reinterpret_cast<void*>(static_cast<uintptr_t>(address)), length};
    return process_vm_writev(pid_, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length) ? 0 : EFAULT;
}

}  // namespace vboard
