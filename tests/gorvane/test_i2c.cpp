// The I2C functions of the board library against the virtual board's
// i2c-dev bus 1: a register-file device at 0x48 and one at 0x49, 0x50 held
// by a kernel driver, nothing at any other address.
#include <errno.h>
#include <limits.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "gorvane.h"
#include "i2c_sensor.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

using i2c::initialRegisters;
using i2c::kSensor;
// The second register-file device, installed with no register contents of its own; unrelated to
// any time constant elsewhere in the tests.
const int kSecond = 0x49;
// The fixture marks this address busy with i2cBusy, so selecting it fails with EBUSY, as the
// FailedOpen case below expects.
const int kHeld = 0x50;
// No device answers here: selecting it succeeds and only the first transfer fails, with ENXIO.
const int kNobody = 0x21;

// Each test gets a freshly installed board carrying the three bus-1 addresses above, so register
// contents never leak between tests.
class I2cTest : public test::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        install(sim::VirtualBoard::make()
                    .i2cDevice(1, kSensor, initialRegisters())
                    .i2cDevice(1, kSecond)
                    .i2cBusy(1, kHeld));
    }

    // Opens bus 1 at address; the open's trace lines are dropped.
    int openQuietly(int address)
    {
        // Only the open's success is checked here; the clearTrace below means a test's trace
        // starts with its first transfer, not with the open and I2C_SLAVE lines.
        int fd = GvnOpenI2C(1, address);
        EXPECT_GE(fd, 0);
        board().clearTrace();
        return fd;
    }
};

// The register byte counts toward the result, so three data bytes return 4. The trace shows them
// leaving as one write with the register in front; 72 is 0x48.
TEST_F(I2cTest, WriteSendsRegisterAndDataAsOneMessage)
{
    int fd = GvnOpenI2C(1, kSensor);
    ASSERT_GE(fd, 0);
    const unsigned char data[] = {0xAA, 0x00, 0x7F};
    EXPECT_EQ(GvnWriteI2C(fd, 0x10, data, 3), 4);
    GvnCloseI2C(fd);

    EXPECT_EQ(board().trace(), (Lines{
                                   "open /dev/i2c-1 rw",
                                   "ioctl /dev/i2c-1 I2C_SLAVE 72",
                                   "write /dev/i2c-1 \"\\x10\\xaa\\x00\\x7f\"",
                                   "close /dev/i2c-1",
                               }));
    // Only 0x10 to 0x12 change; every other register keeps its initial value.
    Bytes expected = initialRegisters();
    expected[0x10] = 0xAA;
    expected[0x11] = 0x00;
    expected[0x12] = 0x7F;
    EXPECT_EQ(board().i2cRegisters(1, kSensor), expected);
}

// A read first writes the register byte to set the device's pointer. That write fails with ENXIO
// (33 is 0x21), so no read is issued, the caller's errno shows the failure, and the buffer keeps
// its old bytes.
TEST_F(I2cTest, ReadFromSilentAddressReturnsTheFailedWriteAndNeverReads)
{
    // Selecting a free address sends nothing, so it succeeds with no device.
    int fd = GvnOpenI2C(1, kNobody);
    ASSERT_GE(fd, 0);
    unsigned char buf[4] = {1, 2, 3, 4};
    errno = 0;
    EXPECT_EQ(GvnReadI2C(fd, 0x05, buf, 4), -1);
    EXPECT_EQ(errno, ENXIO);

    EXPECT_EQ(board().trace(), (Lines{
                                   "open /dev/i2c-1 rw",
                                   "ioctl /dev/i2c-1 I2C_SLAVE 33",
                                   "write /dev/i2c-1 \"\\x05\" -> ENXIO",
                               }));
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(I2cTest, FailedOpenReportsAndLeavesNoDescriptorOpen)
{
    // Each case names the failing call: bus 2 has no device node (ENOENT, nothing to close); 0x50
    // is held (EBUSY); 0x80 is past the 7-bit range (EINVAL). In the last two the descriptor is
    // closed after the failed ioctl, and errno still holds the ioctl's error.
    const struct {
        int bus;
        int address;
        const char* message;
        int error;
        Lines trace;
    } cases[] = {
        // clang-format off
        {2, kSensor, "Failed to open the i2c bus\n", ENOENT, {"open /dev/i2c-2 rw -> ENOENT"}},
        {1, kHeld, "Failed to acquire bus access or talk to slave\n", EBUSY,
         {"open /dev/i2c-1 rw", "ioctl /dev/i2c-1 I2C_SLAVE 80 -> EBUSY", "close /dev/i2c-1"}},
        {1, 0x80, "Failed to acquire bus access or talk to slave\n", EINVAL,
         {"open /dev/i2c-1 rw", "ioctl /dev/i2c-1 I2C_SLAVE 128 -> EINVAL", "close /dev/i2c-1"}},
        // clang-format on
    };
    for (const auto& c : cases) {
        // The case's last trace line labels any failure so the three cases can be told apart.
        SCOPED_TRACE(c.trace.back());
        board().clearTrace();
        int fd = 0;
        int error = 0;
        const std::string err = test::stderrOf([&] {
            errno = 0;
            fd = GvnOpenI2C(c.bus, c.address);
            error = errno;
        });
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(board().trace(), c.trace);
        EXPECT_EQ(board().openDescriptors(), 0);
    }
}

// Two thousand forty-eight data bytes plus the register byte is one more than the 2048 the next
// test shows going through. Negative lengths, down to INT_MIN, are refused the same way: EINVAL,
// no kernel call, no byte touched.
TEST_F(I2cTest, LengthsThatDoNotFitAreRefusedWithoutKernelCalls)
{
    const struct {
        const char* what;
        int (*call)(int fd, unsigned char* buf);
    } cases[] = {
        {"write of 2048 data bytes",
         [](int fd, unsigned char* buf) { return GvnWriteI2C(fd, 0x10, buf, 2048); }},
        {"write of -1 bytes", [](int fd, unsigned char* buf) { return GvnWriteI2C(fd, 0x10, buf, -1); }},
        {"write of INT_MIN bytes",
         [](int fd, unsigned char* buf) { return GvnWriteI2C(fd, 0x10, buf, INT_MIN); }},
        {"read of -1 bytes", [](int fd, unsigned char* buf) { return GvnReadI2C(fd, 0x10, buf, -1); }},
    };
    int fd = openQuietly(kSensor);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer is larger than any accepted length, so a call that wrote into it anyway would
        // show in the comparison.
        Bytes buf(4096, 0x5A);
        errno = 0;
        EXPECT_EQ(c.call(fd, buf.data()), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(board().trace(), Lines{});
        EXPECT_EQ(buf, Bytes(4096, 0x5A));
        EXPECT_EQ(board().i2cRegisters(1, kSensor), initialRegisters());
    }
}

// With 2047 data bytes, byte i lands in register i mod 256. For registers 0x00 to 0xFE the last
// byte to reach them is 1792 + r, of block 7. Register 0xFF was last reached by byte 1791, of
// block 6. The result 2048 includes the register byte.
TEST_F(I2cTest, LongestWriteReachesTheDeviceWhole)
{
    int fd = openQuietly(kSensor);
    // Byte i carries its 256-byte block number; the register pointer wraps,
    // so every register ends up with the last block that reached it.
    Bytes data(2047);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i / 256);
    EXPECT_EQ(GvnWriteI2C(fd, 0x00, data.data(), 2047), 2048);

    // One trace line: the whole write went out as a single message, not split.
    EXPECT_EQ(board().trace().size(), 1u);
    Bytes expected(256, 7);
    expected[0xFF] = 6;  // byte 2047 would have been the eighth block's last
    EXPECT_EQ(board().i2cRegisters(1, kSensor), expected);
}

// Five bytes from 0xFE fill 0xFE, 0xFF, 0x00, 0x01, 0x02. The read-back sends the register byte
// again and then reads, giving two transfers.
TEST_F(I2cTest, RegistersRoundTripAsTwoTransfers)
{
    int fd = openQuietly(kSensor);
    const unsigned char data[] = {0x19, 0x80, 0x07, 0x00, 0xFF};
    ASSERT_EQ(GvnWriteI2C(fd, 0xFE, data, 5), 6);
    unsigned char back[5] = {};
    EXPECT_EQ(GvnReadI2C(fd, 0xFE, back, 5), 5);
    EXPECT_EQ(Bytes(back, back + 5), Bytes(data, data + 5));

    // The pointer wrapped from 0xFF to 0x00 in both directions.
    const Bytes registers = board().i2cRegisters(1, kSensor);
    // Register 0x03 still holds its initial value, 0xFF minus its address, showing the write
    // stopped after five bytes.
    EXPECT_EQ((Bytes{registers[0xFE], registers[0xFF], registers[0x00], registers[0x01], registers[0x02],
                     registers[0x03]}),
              (Bytes{0x19, 0x80, 0x07, 0x00, 0xFF, 0xFF - 0x03}));
    EXPECT_EQ(board().trace(), (Lines{
                                   "write /dev/i2c-1 \"\\xfe\\x19\\x80\\x07\\x00\\xff\"",
                                   "write /dev/i2c-1 \"\\xfe\"",
                                   "read /dev/i2c-1 \"\\x19\\x80\\x07\\x00\\xff\"",
                               }));
}

TEST_F(I2cTest, ReadReturnsWhatTheDeviceHolds)
{
    // Register 0x40 onward holds 0xFF minus the address: 0xBF, 0xBE, 0xBD.
    int fd = openQuietly(kSensor);
    unsigned char buf[3] = {};
    EXPECT_EQ(GvnReadI2C(fd, 0x40, buf, 3), 3);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0xBF, 0xBE, 0xBD}));
}

// A zero-length read still sets the register pointer and issues an empty read, returning 0 with
// the buffer untouched.
TEST_F(I2cTest, ReadOfNoBytesSetsTheRegisterAndReadsNothing)
{
    int fd = openQuietly(kSensor);
    unsigned char buf[1] = {0x5A};
    EXPECT_EQ(GvnReadI2C(fd, 0x05, buf, 0), 0);
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(board().trace(), (Lines{"write /dev/i2c-1 \"\\x05\"", "read /dev/i2c-1 \"\""}));
}

// Each descriptor was bound to its address by its own I2C_SLAVE at open. Interleaved writes to the
// same register number land on separate devices, and closing both leaves no descriptor open.
TEST_F(I2cTest, EachDescriptorTalksToItsOwnAddress)
{
    int sensor = openQuietly(kSensor);
    int second = openQuietly(kSecond);
    const unsigned char one = 0x11;
    const unsigned char two = 0x22;
    EXPECT_EQ(GvnWriteI2C(second, 0x03, &two, 1), 2);
    EXPECT_EQ(GvnWriteI2C(sensor, 0x03, &one, 1), 2);
    GvnCloseI2C(sensor);
    GvnCloseI2C(second);

    EXPECT_EQ(board().i2cRegisters(1, kSensor)[0x03], 0x11);
    EXPECT_EQ(board().i2cRegisters(1, kSecond)[0x03], 0x22);
    EXPECT_EQ(board().openDescriptors(), 0);
}

}  // namespace
