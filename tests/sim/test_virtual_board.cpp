// The virtual board behaves as the kernel and the chips do, so that a test
// passing on it means the program works on the board.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <string.h>

#include "kernel.h"
#include "max7219_chain.h"
#include "sim_fixture.h"
#include "trace_format.h"

using sim_test::BoardTest;
using sim_test::Lines;
using sim_test::writeText;

namespace {

TEST_F(BoardTest, SysfsExportAndUnexportAsTheKernelDoes)
{
    install(sim::VirtualBoard::make());  // Raspberry Pi: GPIO 8 exists, 99 does not
    EXPECT_EQ(kernelOpen("/sys/class/gpio/gpio8/value", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(writeText("/sys/class/gpio/export", "8"), 0);
    EXPECT_EQ(writeText("/sys/class/gpio/export", "8"), EBUSY);
    EXPECT_EQ(writeText("/sys/class/gpio/export", "99"), EINVAL);
    EXPECT_EQ(writeText("/sys/class/gpio/export", "-1"), EINVAL);
    EXPECT_EQ(writeText("/sys/class/gpio/export", "eight"), EINVAL);
    EXPECT_EQ(kernelOpen("/sys/class/gpio/export", O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);

    // A new line is an input; writing its value is refused until it is an output.
    EXPECT_EQ(board().direction(8), "in");
    EXPECT_EQ(writeText("/sys/class/gpio/gpio8/value", "1"), EPERM);
    EXPECT_EQ(writeText("/sys/class/gpio/gpio8/direction", "sideways"), EINVAL);
    EXPECT_EQ(writeText("/sys/class/gpio/gpio8/direction", "high"), 0);
    EXPECT_EQ(board().level(8), 1);
    EXPECT_EQ(writeText("/sys/class/gpio/gpio8/direction", "out\n"), 0);
    EXPECT_EQ(board().level(8), 0);  // "out" starts low

    // A value file open across an unexport no longer works.
    int fd = kernelOpen("/sys/class/gpio/gpio8/value", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(writeText("/sys/class/gpio/unexport", "8"), 0);
    EXPECT_EQ(writeText("/sys/class/gpio/unexport", "8"), EINVAL);
    EXPECT_EQ(kernelWrite(fd, "1", 1), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(kernelClose(fd), 0);
    EXPECT_EQ(kernelOpen("/sys/class/gpio/gpio8/direction", O_WRONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(board().openDescriptors(), 0);
}

TEST_F(BoardTest, SpidevRefusesWhatItDoesNotKnow)
{
    install(sim::VirtualBoard::make());
    int spi = kernelOpen("/dev/spidev1.1", O_RDWR);
    int file = kernelOpen("/run/machine.id", O_RDONLY);
    ASSERT_GE(spi, 0);
    ASSERT_GE(file, 0);
    uint8_t mode = 0;
    EXPECT_EQ(kernelIoctl(file, SPI_IOC_WR_MODE, reinterpret_cast<unsigned long>(&mode)), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(kernelIoctl(spi, _IOR(SPI_IOC_MAGIC, 20, __u8), reinterpret_cast<unsigned long>(&mode)), -1);
    EXPECT_EQ(errno, ENOTTY);

    std::vector<uint8_t> big(5000, 0);
    spi_ioc_transfer transfer = {};
    transfer.tx_buf = reinterpret_cast<uintptr_t>(big.data());
    transfer.len = static_cast<uint32_t>(big.size());
    EXPECT_EQ(kernelIoctl(spi, SPI_IOC_MESSAGE(1), reinterpret_cast<unsigned long>(&transfer)), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    // read() and write() past spidev's buffer fail whole; up to it they go.
    for (size_t size : {size_t{4097}, big.size()}) {
        errno = 0;
        EXPECT_EQ(kernelRead(spi, big.data(), size), -1) << size;
        EXPECT_EQ(errno, EMSGSIZE) << size;
        errno = 0;
        EXPECT_EQ(kernelWrite(spi, big.data(), size), -1) << size;
        EXPECT_EQ(errno, EMSGSIZE) << size;
    }
    EXPECT_EQ(kernelRead(spi, big.data(), 4096), 4096);
    EXPECT_EQ(kernelWrite(spi, big.data(), 4096), 4096);
    EXPECT_EQ(kernelClose(99), -1);
    EXPECT_EQ(errno, EBADF);
    kernelClose(spi);
    kernelClose(file);
    const std::vector<std::string> trace = board().trace();  // a copy: one for begin and end
    EXPECT_EQ(trace.back(), "close /run/machine.id");
    EXPECT_EQ(trace[trace.size() - 3], "close fd=99 -> EBADF");
    EXPECT_NE(std::find(trace.begin(), trace.end(), "read /dev/spidev1.1 \"\" -> EMSGSIZE"), trace.end());
}

struct DeviceTree {
    const char* name;
    const char* model;  // null: the builder sets none
    const char* traced;
};

std::ostream& operator<<(std::ostream& os, const DeviceTree& d) { return os << d.name; }

const DeviceTree kDeviceTrees[] = {
    {"RaspberryPi", "Raspberry Pi 4 Model B Rev 1.4", "\"Raspberry Pi 4 Model B Rev 1.4\\x00\""},
    {"Empty", "", "\"\\x00\""},
    {"None", nullptr, nullptr},
};

class DeviceTreeModel : public BoardTest, public ::testing::WithParamInterface<DeviceTree> {};

TEST_P(DeviceTreeModel, HoldsTheModelAndItsNulAsTheKernelGivesIt)
{
    const DeviceTree& d = GetParam();
    sim::BoardBuilder builder = sim::VirtualBoard::make();
    if (d.model)
        builder.deviceTreeModel(d.model);
    install(std::move(builder));
    const char* path = "/proc/device-tree/model";
    errno = 0;
    const std::optional<std::string> content = sim_test::readText(path);
    if (!d.model) {
        EXPECT_EQ(content, std::nullopt);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(board().trace(), Lines{"open /proc/device-tree/model r -> ENOENT"});
        return;
    }
    EXPECT_EQ(content, std::string(d.model, strlen(d.model) + 1));
    EXPECT_EQ(board().trace(), (Lines{"open /proc/device-tree/model r",
                                      std::string("read /proc/device-tree/model ") + d.traced,
                                      "close /proc/device-tree/model"}));
    EXPECT_EQ(writeText(path, "Commodore 64"), EACCES);
    // The machine.id file is there beside it, as before.
    EXPECT_EQ(sim_test::readText("/run/machine.id"), "Raspberry Pi");
}

INSTANTIATE_TEST_SUITE_P(Models, DeviceTreeModel, ::testing::ValuesIn(kDeviceTrees),
                         [](const ::testing::TestParamInfo<DeviceTree>& info) { return info.param.name; });

TEST(Max7219Chain, FirstWordShiftedEndsInTheFarthestChip)
{
    sim::Max7219Chain chain(3);
    const uint8_t words[] = {0x01, 0x11, 0x01, 0x22, 0x01, 0x33};
    for (uint8_t b : words)
        chain.shiftIn(b);
    EXPECT_EQ(chain.chip(0).digit[0], 0);  // nothing latched yet
    chain.latch();
    EXPECT_EQ(chain.chip(0).digit[0], 0x11);
    EXPECT_EQ(chain.chip(1).digit[0], 0x22);
    EXPECT_EQ(chain.chip(2).digit[0], 0x33);
    // Bytes keep shifting through: the oldest leaves at the far end.
    EXPECT_EQ(chain.shiftIn(0x0A), 0x01);
}

TEST(Max7219Chain, RegistersAndPowerUpState)
{
    sim::Max7219Chain chain(1);
    auto write = [&](uint8_t reg, uint8_t data) {
        chain.shiftIn(reg);
        chain.shiftIn(data);
        chain.latch();
    };
    std::string dark;
    for (int row = 0; row < 8; row++)
        dark += "........\n";
    EXPECT_EQ(chain.picture(), dark);
    write(0x05, 0xF0);  // row 4, but shut down and scanning only digit 0
    EXPECT_EQ(chain.picture().find('#'), std::string::npos);
    write(0x0C, 0x01);
    write(0x0B, 0x07);
    EXPECT_EQ(chain.picture().substr(36, 8), "####....");
    write(0x00, 0x01);  // no-op
    write(0x0A, 0xFF);
    EXPECT_EQ(chain.chip(0).intensity, 15);
    write(0x09, 0x10);                                     // decode digit 4 only
    write(0x05, 0x8F);                                     // Code B blank with its decimal point
    EXPECT_EQ(chain.picture().substr(36, 8), "#.......");  // decimal point only
    write(0x05, 0x05);
    EXPECT_EQ(chain.picture().substr(36, 8), ".#.##.##");  // 5: A C D F G
}

TEST(TraceFormat, EscapesAndHex)
{
    const char data[] = "a\"\\\n\t\x01\xff";
    EXPECT_EQ(sim::escapeBytes(data, sizeof data - 1), "a\\\"\\\\\\n\\t\\x01\\xff");
    const unsigned char bytes[] = {0x0C, 0x01, 0xAB};
    EXPECT_EQ(sim::hexBytes(bytes, 3), "0C01AB");
    std::string out;
    EXPECT_TRUE(sim::unescape("Le potato\\n\\x41\\\\", &out));
    EXPECT_EQ(out, "Le potato\nA\\");
    EXPECT_FALSE(sim::unescape("bad\\q", &out));
    EXPECT_FALSE(sim::unescape("bad\\x4", &out));
}

}  // namespace
