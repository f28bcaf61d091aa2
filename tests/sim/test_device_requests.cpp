// The spidev and i2c-dev requests beyond the library's own, which other
// programs (python3-spidev, i2c-tools) make: what they answer, what reaches
// the chain or the register file, and how each is traced.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>

#include "kernel.h"
#include "max7219_chain.h"
#include "sim_fixture.h"

using sim_test::BoardTest;

namespace {

// Each set-up write is checked against reads before and after it: a refused value leaves the
// earlier setting in place, and a successful one reads back exactly as written.
TEST_F(BoardTest, SpidevSetUpRequestsReadBackWhatWasWritten)
{
    install(sim::VirtualBoard::make());
    const int spi = kernelOpen("/dev/spidev1.1", O_RDWR);
    ASSERT_GE(spi, 0);
    // write and read pair the setting and reading request numbers; word picks a 32-bit argument
    // over a single byte, and line is the trace the write leaves.
    struct Case {
        unsigned long write, read;
        uint32_t value;
        bool word;
        int error;  // of the write
        const char* line;
    };
    const Case cases[] = {
        {SPI_IOC_WR_MODE, SPI_IOC_RD_MODE, 3, false, 0, "ioctl /dev/spidev1.1 SPI_IOC_WR_MODE 3"},
        {SPI_IOC_WR_MODE32, SPI_IOC_RD_MODE32, 0x801, true, 0, "ioctl /dev/spidev1.1 SPI_IOC_WR_MODE32 2049"},
        {SPI_IOC_WR_MODE32, SPI_IOC_RD_MODE32, 0x80000000u, true, EINVAL,
         "ioctl /dev/spidev1.1 SPI_IOC_WR_MODE32 2147483648 -> EINVAL"},
        {SPI_IOC_WR_LSB_FIRST, SPI_IOC_RD_LSB_FIRST, 1, false, 0,
         "ioctl /dev/spidev1.1 SPI_IOC_WR_LSB_FIRST 1"},
        {SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_RD_BITS_PER_WORD, 8, false, 0,
         "ioctl /dev/spidev1.1 SPI_IOC_WR_BITS_PER_WORD 8"},
        {SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_RD_BITS_PER_WORD, 16, false, EINVAL,
         "ioctl /dev/spidev1.1 SPI_IOC_WR_BITS_PER_WORD 16 -> EINVAL"},
        {SPI_IOC_WR_MAX_SPEED_HZ, SPI_IOC_RD_MAX_SPEED_HZ, 500000, true, 0,
         "ioctl /dev/spidev1.1 SPI_IOC_WR_MAX_SPEED_HZ 500000"},
        {SPI_IOC_WR_MAX_SPEED_HZ, SPI_IOC_RD_MAX_SPEED_HZ, 0, true, EINVAL,
         "ioctl /dev/spidev1.1 SPI_IOC_WR_MAX_SPEED_HZ 0 -> EINVAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The value goes out as a byte or as a 32-bit word, as c.word says, matching the argument
        // size each request carries.
        uint8_t byte = static_cast<uint8_t>(c.value);
        uint32_t word = c.value;
        const unsigned long arg =
            c.word ? reinterpret_cast<unsigned long>(&word) : reinterpret_cast<unsigned long>(&byte);
        // before and after start at zero, so the bytes a one-byte read leaves untouched stay zero
        // and the comparison holds; the first read only records the setting in force.
        uint32_t before = 0;
        kernelIoctl(spi, c.read, reinterpret_cast<unsigned long>(&before));
        EXPECT_EQ(kernelIoctl(spi, c.write, arg), c.error ? -1 : 0);
        if (c.error) {
            EXPECT_EQ(errno, c.error);
        }
        // The read just before is traced too, so the write's line must be the last one at this
        // point.
        const size_t at = board().trace().size() - 1;
        EXPECT_EQ(board().trace()[at], c.line);
        uint32_t after = 0;
        EXPECT_EQ(kernelIoctl(spi, c.read, reinterpret_cast<unsigned long>(&after)), 0);
        EXPECT_EQ(after, c.error ? before : c.value);
    }
    // The mode's low byte alone, under a 32-bit mode.
    uint8_t byte = 0;
    EXPECT_EQ(kernelIoctl(spi, SPI_IOC_RD_MODE, reinterpret_cast<unsigned long>(&byte)), 0);
    // The MODE32 write of 0x801 replaced the mode 3 written first, the refused 0x80000000 changed
    // nothing, and LSB_FIRST then set bit 0x08: 0x01 | 0x08 = 0x09.
    EXPECT_EQ(byte, 0x09);  // mode 1 of MODE32 with LSB_FIRST set after it
    EXPECT_EQ(board().trace().back(), "ioctl /dev/spidev1.1 SPI_IOC_RD_MODE");
    // Number 20 under the spidev magic is none of its requests, so the answer is ENOTTY rather
    // than EINVAL.
    EXPECT_EQ(kernelIoctl(spi, _IOR(SPI_IOC_MAGIC, 20, __u8), reinterpret_cast<unsigned long>(&byte)), -1);
    EXPECT_EQ(errno, ENOTTY);
    kernelClose(spi);
}

// A message returns the byte count of all its transfers, here 1 + 1 = 2, and each transfer is
// traced on its own line in order.
TEST_F(BoardTest, SpidevMessagesOfSeveralTransfersShiftInTurn)
{
    install(sim::VirtualBoard::make().modules(1));
    const int spi = kernelOpen("/dev/spidev1.1", O_RDWR);
    ASSERT_GE(spi, 0);
    // received starts at 0xFF, so the 0 expected later shows the byte shifted out of the chain was
    // really written back.
    uint8_t first[] = {0x0C}, second[] = {0x01}, received[1] = {0xFF};
    spi_ioc_transfer t[3] = {};
    t[0].tx_buf = reinterpret_cast<uintptr_t>(first);
    t[0].len = 1;
    t[1].tx_buf = reinterpret_cast<uintptr_t>(second);
    t[1].rx_buf = reinterpret_cast<uintptr_t>(received);
    t[1].len = 1;
    // Only the second transfer names a speed; the first traces speed=0 because its field was left
    // zero.
    t[1].speed_hz = 1000;
    EXPECT_EQ(kernelIoctl(spi, SPI_IOC_MESSAGE(2), reinterpret_cast<unsigned long>(t)), 2);
    EXPECT_EQ(received[0], 0);
    const std::vector<std::string> trace = board().trace();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[trace.size() - 2], "spi /dev/spidev1.1 tx=0C rx=- speed=0 bits=0");
    EXPECT_EQ(trace.back(), "spi /dev/spidev1.1 tx=01 rx=00 speed=1000 bits=0");
    // One record of 16-bit words refuses the whole message: nothing shifts.
    t[2].len = 1;
    t[2].bits_per_word = 16;
    t[2].tx_buf = reinterpret_cast<uintptr_t>(first);
    EXPECT_EQ(kernelIoctl(spi, SPI_IOC_MESSAGE(3), reinterpret_cast<unsigned long>(t)), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(board().trace().back(), "spi /dev/spidev1.1 tx=0C rx=- speed=0 bits=16 -> EINVAL");
    kernelClose(spi);
}

// With chip select standing in for LOAD, a latch falls when a write ends, when a message ends and
// after a transfer that asks cs_change, so the count runs 1, then 1 + 2 = 3.
TEST_F(BoardTest, ChipSelectAsLoadLatchesAtTheEndOfEachWriteAndMessage)
{
    install(sim::VirtualBoard::make().modules(2).loadOnChipSelect());
    // Each latch is reported as one of LOAD's line would be (the panel's GIF).
    uint64_t reported = 0;
    board().onLatch([&](int64_t) { reported++; });
    const int spi = kernelOpen("/dev/spidev1.1", O_RDWR);
    ASSERT_GE(spi, 0);
    // Digit 0 of both chips in one write: one latch.
    const uint8_t digits[] = {0x01, 0xF0, 0x01, 0x0F};
    EXPECT_EQ(kernelWrite(spi, digits, sizeof digits), 4);
    EXPECT_EQ(board().chain()->latches(), 1u);
    EXPECT_EQ(reported, 1u);
    EXPECT_EQ(board().chain()->chip(0).digit[0], 0xF0);
    EXPECT_EQ(board().chain()->chip(1).digit[0], 0x0F);
    // Two transfers, the first asking cs_change: a latch after each.
    const uint8_t a[] = {0x02, 0x11, 0x02, 0x22}, b[] = {0x03, 0x33, 0x03, 0x44};
    spi_ioc_transfer t[2] = {};
    t[0].tx_buf = reinterpret_cast<uintptr_t>(a);
    t[0].len = 4;
    t[0].cs_change = 1;
    t[1].tx_buf = reinterpret_cast<uintptr_t>(b);
    t[1].len = 4;
    // The return is the bytes of both transfers, 4 + 4 = 8.
    EXPECT_EQ(kernelIoctl(spi, SPI_IOC_MESSAGE(2), reinterpret_cast<unsigned long>(t)), 8);
    EXPECT_EQ(board().chain()->latches(), 3u);
    EXPECT_EQ(reported, 3u);
    EXPECT_EQ(board().chain()->chip(0).digit[1], 0x11);
    EXPECT_EQ(board().chain()->chip(1).digit[2], 0x44);
    kernelClose(spi);
}

// An SMBus transaction on the selected address, and the bytes it leaves.
struct Smbus {
    // readWrite, size and command fill the request as i2c_smbus_ioctl_data holds them; error is
    // the errno expected, 0 for success.
    int readWrite, size, command;
    std::vector<uint8_t> data;  // the union's first bytes given
    int error;
    std::vector<uint8_t> after;  // its first bytes after
    // line is the trace text that follows the "ioctl /dev/i2c-1 " prefix.
    std::string line;
};

// bytes, then zeros up to size.
std::vector<uint8_t> padded(std::vector<uint8_t> bytes, size_t size)
{
    // resize value-initializes the added bytes, so they come out zero; a longer vector would be
    // cut down to size.
    bytes.resize(size);
    return bytes;
}

TEST_F(BoardTest, I2cSmbusTransactionsOnARegisterFile)
{
    // Register 2 holds 3 followed by three bytes, so it reads as an SMBus block; later writes
    // reach registers past the six given here.
    install(sim::VirtualBoard::make().i2cDevice(1, 0x48, {0x0A, 0x0B, 0x03, 0x41, 0x42, 0x43}));
    const int fd = kernelOpen("/dev/i2c-1", O_RDWR);
    ASSERT_GE(fd, 0);
    // Selecting 0x48 sends every later SMBus call on fd to the register file.
    ASSERT_EQ(kernelIoctl(fd, I2C_SLAVE, 0x48), 0);
    // The cases run in order and depend on each other: the byte write of 4 moves the pointer, so
    // the plain byte read gets register 4's 0x42; the block write at 0x10 stores its count 2 at
    // 0x10 and the data from 0x11, so the 3-byte I2C block read there gets 02 AA BB raw; word data
    // comes back lower register first, 0A then 0B.
    const Smbus cases[] = {
        {I2C_SMBUS_WRITE, I2C_SMBUS_QUICK, 0, {}, 0, {}, "I2C_SMBUS write quick 0x00"},
        {I2C_SMBUS_READ, I2C_SMBUS_BYTE_DATA, 1, {}, 0, {0x0B}, "I2C_SMBUS read byte-data 0x01 0B"},
        {I2C_SMBUS_WRITE, I2C_SMBUS_BYTE, 4, {}, 0, {}, "I2C_SMBUS write byte 0x04"},
        {I2C_SMBUS_READ, I2C_SMBUS_BYTE, 0, {}, 0, {0x42}, "I2C_SMBUS read byte 0x00 42"},
        {I2C_SMBUS_READ, I2C_SMBUS_WORD_DATA, 0, {}, 0, {0x0A, 0x0B}, "I2C_SMBUS read word-data 0x00 0A0B"},
        {I2C_SMBUS_WRITE, I2C_SMBUS_BYTE_DATA, 6, {0x55}, 0, {0x55}, "I2C_SMBUS write byte-data 0x06 55"},
        {I2C_SMBUS_WRITE,
         I2C_SMBUS_WORD_DATA,
         7,
         {0x34, 0x12},
         0,
         {0x34, 0x12},
         "I2C_SMBUS write word-data 0x07 3412"},
        {I2C_SMBUS_READ,
         I2C_SMBUS_BLOCK_DATA,
         2,
         {},
         0,
         {0x03, 0x41, 0x42, 0x43},
         "I2C_SMBUS read block-data 0x02 03414243"},
        {I2C_SMBUS_READ,
         I2C_SMBUS_BLOCK_DATA,
         0x20,
         {},
         EPROTO,
         {},
         "I2C_SMBUS read block-data 0x20 -> EPROTO"},
        {I2C_SMBUS_WRITE,
         I2C_SMBUS_BLOCK_DATA,
         0x10,
         {2, 0xAA, 0xBB},
         0,
         {2, 0xAA, 0xBB},
         "I2C_SMBUS write block-data 0x10 02AABB"},
        {I2C_SMBUS_READ,
         I2C_SMBUS_I2C_BLOCK_DATA,
         0x10,
         {3},
         0,
         {3, 0x02, 0xAA, 0xBB},
         "I2C_SMBUS read i2c-block-data 0x10 02AABB"},
        {I2C_SMBUS_WRITE,
         I2C_SMBUS_I2C_BLOCK_DATA,
         0x20,
         {2, 0x01, 0x02},
         0,
         {2, 0x01, 0x02},
         "I2C_SMBUS write i2c-block-data 0x20 0102"},
        {I2C_SMBUS_READ,
         I2C_SMBUS_I2C_BLOCK_DATA,
         0x20,
         {33},
         EINVAL,
         {33, 0},
         "I2C_SMBUS read i2c-block-data 0x20 -> EINVAL"},
        // The old I2C block call, which i2c-tools sends for 32 bytes: a read
        // is 32 bytes whatever the length the caller gave (i2c-dev never
        // reads it), and gives back 32 with the bytes.
        {I2C_SMBUS_WRITE,
         I2C_SMBUS_I2C_BLOCK_BROKEN,
         0x40,
         {2, 0x66, 0x77},
         0,
         {2, 0x66, 0x77},
         "I2C_SMBUS write i2c-block-broken 0x40 6677"},
        {I2C_SMBUS_WRITE,
         I2C_SMBUS_I2C_BLOCK_BROKEN,
         0x40,
         {33},
         EINVAL,
         {33},
         "I2C_SMBUS write i2c-block-broken 0x40 -> EINVAL"},
        {I2C_SMBUS_READ,
         I2C_SMBUS_I2C_BLOCK_BROKEN,
         0x40,
         {99},
         0,
         padded({32, 0x66, 0x77}, 33),
         "I2C_SMBUS read i2c-block-broken 0x40 6677" + std::string(60, '0')},
        {I2C_SMBUS_READ,
         I2C_SMBUS_I2C_BLOCK_DATA,
         0x41,
         {32},
         0,
         padded({32, 0x77}, 33),
         "I2C_SMBUS read i2c-block-data 0x41 77" + std::string(62, '0')},
        // Empty blocks: the command alone on the bus (and a read of nothing).
        {I2C_SMBUS_READ,
         I2C_SMBUS_I2C_BLOCK_DATA,
         0x42,
         {0},
         0,
         {0, 0},
         "I2C_SMBUS read i2c-block-data 0x42"},
        {I2C_SMBUS_WRITE, I2C_SMBUS_I2C_BLOCK_DATA, 0x42, {0}, 0, {0}, "I2C_SMBUS write i2c-block-data 0x42"},
        {I2C_SMBUS_WRITE, I2C_SMBUS_BLOCK_DATA, 0x50, {0}, 0, {0}, "I2C_SMBUS write block-data 0x50 00"},
        {I2C_SMBUS_READ, 99, 0, {}, EINVAL, {}, "I2C_SMBUS read ? 0x00 -> EINVAL"},
    };
    for (const Smbus& c : cases) {
        SCOPED_TRACE(c.line);
        i2c_smbus_data data = {};
        // The union is zeroed first, so block bytes past the given data are zero, and an I2C block
        // length sits in block[0], where the request's length is read from.
        std::copy(c.data.begin(), c.data.end(), data.block);
        // The initializer follows the struct's order: read_write, command, size, then the data
        // pointer.
        i2c_smbus_ioctl_data t = {static_cast<__u8>(c.readWrite), static_cast<__u8>(c.command),
                                  static_cast<__u32>(c.size), &data};
        EXPECT_EQ(kernelIoctl(fd, I2C_SMBUS, reinterpret_cast<unsigned long>(&t)), c.error ? -1 : 0);
        if (c.error) {
            EXPECT_EQ(errno, c.error);
        }
        // Only the first after.size() bytes are compared; a refused call must leave them as given,
        // as with the length of 33.
        EXPECT_EQ(std::vector<uint8_t>(data.block, data.block + c.after.size()), c.after);
        EXPECT_EQ(board().trace().back(), std::string("ioctl /dev/i2c-1 ") + c.line);
    }
    // Each register checked here was set by a write above: 0x55 at 6, 0x34 and 0x12 at 7 and 8,
    // 0xAA at 0x11 after the block count, 0x02 at 0x21, and 0x66 and 0x77 at 0x40 and 0x41.
    const std::vector<uint8_t> regs = board().i2cRegisters(1, 0x48);
    EXPECT_EQ(regs[6], 0x55);
    EXPECT_EQ(regs[7], 0x34);
    EXPECT_EQ(regs[8], 0x12);
    EXPECT_EQ(regs[0x11], 0xAA);
    EXPECT_EQ(regs[0x21], 0x02);
    EXPECT_EQ(regs[0x40], 0x66);
    EXPECT_EQ(regs[0x41], 0x77);
    // Where nothing answers, the adapter's ENXIO.
    ASSERT_EQ(kernelIoctl(fd, I2C_SLAVE, 0x49), 0);
    // A quick write carries no data, so the data pointer is null.
    i2c_smbus_ioctl_data quick = {I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr};
    EXPECT_EQ(kernelIoctl(fd, I2C_SMBUS, reinterpret_cast<unsigned long>(&quick)), -1);
    EXPECT_EQ(errno, ENXIO);
    kernelClose(fd);
}

// 0x50 is marked busy on bus 1, so a plain I2C_SLAVE there answers EBUSY while the forced form is
// let through.
TEST_F(BoardTest, I2cMessagesFunctionsAndForcedAddresses)
{
    install(sim::VirtualBoard::make().i2cDevice(1, 0x48, {0x0A, 0x0B, 0x0C}).i2cBusy(1, 0x50));
    const int fd = kernelOpen("/dev/i2c-1", O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned long functions = 0;
    EXPECT_EQ(kernelIoctl(fd, I2C_FUNCS, reinterpret_cast<unsigned long>(&functions)), 0);
    EXPECT_TRUE(functions & I2C_FUNC_I2C);
    EXPECT_EQ(functions & I2C_FUNC_SMBUS_BYTE_DATA, static_cast<unsigned long>(I2C_FUNC_SMBUS_BYTE_DATA));
    EXPECT_EQ(board().trace().back(), "ioctl /dev/i2c-1 I2C_FUNCS");

    uint8_t reg = 1, got[2] = {};
    // A one-byte write sets the register pointer to 1, then a two-byte read at the same address
    // gets registers 1 and 2; the call returns the message count, 2.
    i2c_msg messages[2] = {{0x48, 0, 1, &reg}, {0x48, I2C_M_RD, 2, got}};
    i2c_rdwr_ioctl_data rdwr = {messages, 2};
    EXPECT_EQ(kernelIoctl(fd, I2C_RDWR, reinterpret_cast<unsigned long>(&rdwr)), 2);
    EXPECT_EQ(got[0], 0x0B);
    EXPECT_EQ(got[1], 0x0C);
    EXPECT_EQ(board().trace().back(), "ioctl /dev/i2c-1 I2C_RDWR w@0x48=01 r@0x48=0B0C");
    // Moving only the read to 0x49, where nothing answers, fails the whole call with ENXIO, and
    // the trace shows that read with no bytes.
    messages[1].addr = 0x49;
    EXPECT_EQ(kernelIoctl(fd, I2C_RDWR, reinterpret_cast<unsigned long>(&rdwr)), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(board().trace().back(), "ioctl /dev/i2c-1 I2C_RDWR w@0x48=01 r@0x49= -> ENXIO");

    EXPECT_EQ(kernelIoctl(fd, I2C_SLAVE, 0x50), -1);
    EXPECT_EQ(errno, EBUSY);
    // The forced form takes the busy address, and its trace prints the address in decimal, 0x50 as
    // 80.
    EXPECT_EQ(kernelIoctl(fd, I2C_SLAVE_FORCE, 0x50), 0);
    EXPECT_EQ(board().trace().back(), "ioctl /dev/i2c-1 I2C_SLAVE_FORCE 80");
    // 0x80 is past the largest 7-bit address, 0x7F, so even the forced form refuses it.
    EXPECT_EQ(kernelIoctl(fd, I2C_SLAVE_FORCE, 0x80), -1);
    EXPECT_EQ(errno, EINVAL);
    // A request number the i2c device doesn't handle answers ENOTTY.
    EXPECT_EQ(kernelIoctl(fd, 0x0799, 0), -1);
    EXPECT_EQ(errno, ENOTTY);
    kernelClose(fd);
}

}  // namespace
