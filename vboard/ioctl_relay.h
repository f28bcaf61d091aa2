// The ioctls a FUSE file receives, handed to the virtual board as an
// in-process caller makes them: in FUSE's restricted mode the kernel copies
// only the bytes the request number encodes (the records of
// SPI_IOC_MESSAGE(n), the value of a set-up request); everything else an
// argument points to (transfer buffers, I2C messages, SMBus data) is copied
// from and back to the caller here, so the board's devices see local
// memory only.
#pragma once

#include <stddef.h>

#include <vector>

#include "caller_memory.h"
#include "virtual_board.h"

namespace vboard {

struct IoctlResult {
    int result = 0;              // the call's result, or -error
    std::vector<uint8_t> reply;  // what the kernel copies back (out size)
};

// request on board descriptor fd, with the caller's argument arg, the bytes
// the kernel copied in and the size it copies out.
IoctlResult relayIoctl(sim::VirtualBoard& board, int fd, unsigned long request, uint64_t arg, const void* in,
                       size_t inSize, size_t outSize, const CallerMemory& caller);

}  // namespace vboard
