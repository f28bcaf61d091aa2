// The I2C calls with any bus, address, register, length and device answer,
// and kernel calls failing under them, on the virtual board.
//
// Input: the device's address (1 byte, low 7 bits), an address a kernel
// driver holds (1 byte, low 7 bits), 16 bytes the device's registers repeat
// (register r holds byte r mod 16 xor r); then operations of 12 bytes: an
// operation byte, a descriptor byte, a register byte, a spare byte and two
// 32-bit arguments a and b (little-endian). Bus 1 carries the device, bus 2
// nothing.
//
//   0 GvnOpenI2C(a, b)                 1 GvnWriteI2C(fd, reg, data, a)
//   2 GvnReadI2C(fd, reg, buf, a)      3 GvnCloseI2C(fd)
//   4 fault: the kernel call spare mod 4 calls from now fails with the
//     error b picks (or is a short write of b / 256 mod 8 bytes)
//
// Descriptor byte below 128: one of the descriptors opened so far; from 128
// on the raw number byte - 130 (bad descriptors, or open ones by number).
// A write's data: spare bytes from the input after the operation, zeros
// after them, as many as the length asks. Buffers are exactly as
// long as the length asks (write data from 4096 bytes on, read buffers from
// 64 KiB on are that size: the library must refuse such writes, and i2c-dev
// moves at most 8 KiB a read).
//
// Checks, for every call no fault hit: the result, errno and message, the
// device's registers after a write, the bytes a read returns and leaves
// alone; at the end, after closing what is open, no descriptor open.
#include <errno.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "fault_plan.h"
#include "fuzz_support.h"
#include "gorvane.h"
#include "virtual_board.h"

namespace {

using Bytes = std::vector<uint8_t>;

const int kMaxOperations = 48;
const size_t kMaxWriteBuffer = 4096;
const size_t kMaxReadBuffer = 65536;
const long kI2cDevMaxTransfer = 8192;

const int kErrors[] = {EIO, ENXIO, EREMOTEIO, ETIMEDOUT, EBUSY, EINVAL, ENOENT, EACCES, EINTR, EAGAIN};
const int kErrorChoices = sizeof kErrors / sizeof kErrors[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const int device = input.byte() & 0x7F;
    const int held = input.byte() & 0x7F;
    const std::string pattern = input.bytes(16) + std::string(16, '\0');
    Bytes registers(256);
    for (int r = 0; r < 256; r++)
        registers[r] = static_cast<uint8_t>(pattern[r % 16] ^ r);

    auto board = sim::VirtualBoard::make().i2cDevice(1, device, registers).i2cBusy(1, held).i2cBus(2).build();
    sim::FaultPlan plan;
    std::vector<int> opened;
    std::set<int> open;
    std::map<int, std::pair<int, int>> target;  // descriptor -> bus, address

    for (int op = 0; op < kMaxOperations && input.left() > 0; op++) {
        const uint8_t code = input.byte() % 5;
        const uint8_t pick = input.byte();
        const uint8_t reg = input.byte();
        const uint8_t spare = input.byte();
        const int a = input.i32();
        const int b = input.i32();
        int fd = pick >= 128 ? pick - 130 : opened.empty() ? -1 : opened[pick % opened.size()];

        // Whether the descriptor reaches the device, as far as the board goes.
        const bool reaches = open.count(fd) && target[fd].first == 1 && target[fd].second == device;
        const Bytes before = board->i2cRegisters(1, device);
        const size_t tracedBefore = board->trace().size();
        const long injectedBefore = plan.injected();
        // Runs the call with its output caught; errno as the call left it.
        test::Output printed;
        int error = 0;
        auto run = [&](const std::function<int()>& call) {
            int result = 0;
            printed = test::capture([&] {
                errno = 0;
                result = call();
                error = errno;
            });
            return result;
        };
        switch (code) {
        case 0: {
            const int result = run([&] { return GvnOpenI2C(a, b); });
            if (result >= 0) {
                opened.push_back(result);
                open.insert(result);
                target[result] = {a, b};
            }
            if (plan.injected() != injectedBefore)
                break;
            const bool bus = a == 1 || a == 2;
            const bool selectable = b >= 0 && b <= 0x7F && !(a == 1 && b == held);
            FUZZ_CHECK((result >= 0) == (bus && selectable));
            if (!bus) {
                FUZZ_CHECK(printed.err == "Failed to open the i2c bus\n" && error == ENOENT);
            } else if (!selectable) {
                FUZZ_CHECK(printed.err == "Failed to acquire bus access or talk to slave\n");
                FUZZ_CHECK(error == (b >= 0 && b <= 0x7F ? EBUSY : EINVAL));
            } else {
                FUZZ_CHECK(printed.err.empty());
            }
            break;
        }
        case 1: {
            const size_t bytes = a < 0 ? 0 : std::min(static_cast<size_t>(a), kMaxWriteBuffer);
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
            const std::string given = input.bytes(std::min<size_t>(bytes, spare));
            memset(buffer.get(), 0, bytes);
            memcpy(buffer.get(), given.data(), given.size());
            const int result = run([&] { return GvnWriteI2C(fd, reg, buffer.get(), a); });
            FUZZ_CHECK(printed.err.empty());
            if (plan.injected() != injectedBefore) {
                FUZZ_CHECK(result >= -1 && result <= a + 1);
                break;
            }
            if (a < 0 || a > 2047) {
                FUZZ_CHECK(result == -1 && error == EINVAL);
                FUZZ_CHECK(board->trace().size() == tracedBefore);
            } else if (!reaches) {
                FUZZ_CHECK(result == -1);
            } else {
                FUZZ_CHECK(result == a + 1);
                Bytes expected = before;
                uint8_t pointer = reg;
                for (int i = 0; i < a; i++)
                    expected[pointer++] = buffer[i];
                FUZZ_CHECK(board->i2cRegisters(1, device) == expected);
            }
            break;
        }
        case 2: {
            const size_t bytes = a < 0 ? 0 : std::min(static_cast<size_t>(a), kMaxReadBuffer);
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
            memset(buffer.get(), 0xA5, bytes);
            const int result = run([&] { return GvnReadI2C(fd, reg, buffer.get(), a); });
            FUZZ_CHECK(printed.err.empty());
            FUZZ_CHECK(board->i2cRegisters(1, device) == before);
            FUZZ_CHECK(result >= -1 && result <= std::max(a, 1));
            if (plan.injected() != injectedBefore)
                break;
            if (a < 0) {
                FUZZ_CHECK(result == -1 && error == EINVAL);
                FUZZ_CHECK(board->trace().size() == tracedBefore);
            } else if (!reaches) {
                FUZZ_CHECK(result == -1);
            } else {
                FUZZ_CHECK(result == std::min<long>(a, kI2cDevMaxTransfer));
                for (int i = 0; i < result; i++)
                    FUZZ_CHECK(buffer[i] == before[(reg + i) & 0xFF]);
                for (size_t i = static_cast<size_t>(result); i < bytes; i++)
                    FUZZ_CHECK(buffer[i] == 0xA5);
            }
            break;
        }
        case 3:
            run([&] {
                GvnCloseI2C(fd);
                return 0;
            });
            open.erase(fd);  // released even when the close reports an error
            break;
        case 4: {
            const unsigned choice = static_cast<unsigned>(b) % (kErrorChoices + 1);
            if (choice == kErrorChoices)
                plan.shortWrite(plan.calls() + spare % 4, static_cast<unsigned>(b) / 256 % 8);
            else
                plan.failCall(plan.calls() + spare % 4, kErrors[choice]);
            break;
        }
        }
        FUZZ_CHECK(printed.out.empty());
    }

    for (int fd : open)
        GvnCloseI2C(fd);
    FUZZ_CHECK(board->openDescriptors() == 0);
    return 0;
}
