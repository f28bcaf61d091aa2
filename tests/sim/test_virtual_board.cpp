// The virtual board behaves as the kernel and the chips do, so that a test
// passing on it means the program works on the board. Its devices are
// driven here through the kernel binding directly.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gorvane_boards.h"
#include "kernel.h"
#include "max7219_chain.h"
#include "trace_format.h"
#include "virtual_board.h"

namespace {

using Lines = std::vector<std::string>;

const char kDefaultSpidev[] = "/dev/spidev1.1";

// The board of one test, installed for its length.
class BoardTest : public ::testing::Test {
protected:
    sim::VirtualBoard& install(sim::BoardBuilder builder)
    {
        board_ = builder.build();
        EXPECT_NE(board_, nullptr);
        return *board_;
    }
    sim::VirtualBoard& board() { return *board_; }

    // Trace lines that start with prefix.
    Lines traced(const std::string& prefix) const
    {
        Lines lines;
        for (const std::string& line : board_->trace()) {
            if (line.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line);
        }
        return lines;
    }

    std::unique_ptr<sim::VirtualBoard> board_;
};

int writeText(const char* path, const char* text)
{
    int fd = kernelOpen(path, O_WRONLY);
    if (fd < 0)
        return errno;
    int result = kernelWrite(fd, text, strlen(text)) < 0 ? errno : 0;
    kernelClose(fd);
    return result;
}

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
    EXPECT_EQ(kernelIoctl(spi, SPI_IOC_RD_MODE, reinterpret_cast<unsigned long>(&mode)), -1);
    EXPECT_EQ(errno, ENOTTY);

    std::vector<uint8_t> big(5000, 0);
    spi_ioc_transfer transfer = {};
    transfer.tx_buf = reinterpret_cast<uintptr_t>(big.data());
    transfer.len = static_cast<uint32_t>(big.size());
    EXPECT_EQ(kernelIoctl(spi, SPI_IOC_MESSAGE(1), reinterpret_cast<unsigned long>(&transfer)), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(kernelClose(99), -1);
    EXPECT_EQ(errno, EBADF);
    kernelClose(spi);
    kernelClose(file);
    EXPECT_EQ(board().trace().back(), "close /run/machine.id");
    EXPECT_EQ(board().trace()[board().trace().size() - 3], "close fd=99 -> EBADF");
}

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

// --- The chain's wiring ---------------------------------------------------

struct Wiring {
    const char* name;
    const char* board;
    const char* chainOn;  // null: the default
    int loadPin;          // -1: the default
    const char* spidev;   // where the chain is then
    int loadGpio;         // the LOAD line then, -1 for none
};

std::ostream& operator<<(std::ostream& os, const Wiring& w) { return os << w.name; }

// clang-format off
const Wiring kWirings[] = {
    {"Defaults",            "Raspberry Pi", nullptr,          -1, kDefaultSpidev,   8},
    {"OtherBusAndPin",      "Raspberry Pi", "/dev/spidev0.0", 26, "/dev/spidev0.0", 7},
    {"OtherPinOnLePotato",  "Le potato",    "/dev/spidev0.1", 26, "/dev/spidev0.1", 90},
    {"PinOnOtherBoard",     "NanoPi M4",    nullptr,          26, kDefaultSpidev,   149},
    {"DefaultsOnNanoPiDuo", "NanoPi Duo",   nullptr,          -1, kDefaultSpidev,   -1},
    {"PinWithoutGpio",      "Raspberry Pi", "/dev/spidev1.0", 1,  "/dev/spidev1.0", -1},
};
// clang-format on

class ChainWiring : public BoardTest, public ::testing::WithParamInterface<Wiring> {
protected:
    // Every line of the board: the GPIOs of its header pins and its IR line.
    std::set<int> boardLines()
    {
        std::set<int> lines;
        for (int pin = 0; pin <= gvn::kMaxPin; pin++) {
            if (int gpio = gvn::pinToGPIO(board().boardIndex(), pin); gpio >= 0)
                lines.insert(gpio);
        }
        return lines;
    }
    // Exports a line and drives it high from low.
    void raise(int gpio)
    {
        const std::string number = std::to_string(gpio);
        EXPECT_EQ(writeText("/sys/class/gpio/export", number.c_str()), 0) << gpio;
        const std::string direction = "/sys/class/gpio/gpio" + number + "/direction";
        EXPECT_EQ(writeText(direction.c_str(), "high"), 0) << gpio;
    }
};

TEST_P(ChainWiring, ThePanelLatchesOnItsLoadLineAndNowhereElse)
{
    const Wiring& w = GetParam();
    sim::BoardBuilder builder = sim::VirtualBoard::make().board(w.board).modules(1);
    if (w.chainOn)
        builder.chainOn(w.chainOn);
    if (w.loadPin >= 0)
        builder.loadPin(w.loadPin);
    install(std::move(builder));
    EXPECT_EQ(board().loadGPIO(), w.loadGpio);
    if (strcmp(w.spidev, kDefaultSpidev) != 0) {
        EXPECT_EQ(kernelOpen(kDefaultSpidev, O_RDWR), -1);
        EXPECT_EQ(errno, ENOENT);
    }

    // The display-test register on, shifted in but not latched yet.
    int spi = kernelOpen(w.spidev, O_RDWR);
    ASSERT_GE(spi, 0);
    const uint8_t word[] = {0x0F, 0x01};
    spi_ioc_transfer transfer = {};
    transfer.tx_buf = reinterpret_cast<uintptr_t>(word);
    transfer.len = sizeof word;
    EXPECT_EQ(kernelIoctl(spi, SPI_IOC_MESSAGE(1), reinterpret_cast<unsigned long>(&transfer)), 2);
    EXPECT_EQ(kernelClose(spi), 0);
    EXPECT_EQ(traced("spi "), Lines{"spi " + std::string(w.spidev) + " tx=0F01 rx=- speed=0 bits=0"});

    for (int gpio : boardLines()) {
        if (gpio != w.loadGpio)
            raise(gpio);
    }
    EXPECT_EQ(board().chain()->latches(), 0u);
    EXPECT_EQ(board().picture().find('#'), std::string::npos);
    if (w.loadGpio < 0)
        return;

    raise(w.loadGpio);
    EXPECT_EQ(board().chain()->latches(), 1u);
    std::string lit;
    for (int row = 0; row < 8; row++)
        lit += "########\n";
    EXPECT_EQ(board().picture(), lit);
}

INSTANTIATE_TEST_SUITE_P(Boards, ChainWiring, ::testing::ValuesIn(kWirings),
                         [](const ::testing::TestParamInfo<Wiring>& info) { return info.param.name; });

TEST_F(BoardTest, NoSpiLeavesNoSpidevWhereverTheChainWasToBe)
{
    install(sim::VirtualBoard::make().chainOn("/dev/spidev0.0").noSpi());
    for (const char* path : {"/dev/spidev0.0", kDefaultSpidev}) {
        EXPECT_EQ(kernelOpen(path, O_RDWR), -1) << path;
        EXPECT_EQ(errno, ENOENT) << path;
    }
    EXPECT_EQ(board().chain(), nullptr);
    EXPECT_EQ(board().picture(), "");
}

// --- What a command's shell inherits ----------------------------------------

struct Inheritance {
    const char* name;
    int flags;         // open flags besides the access mode
    bool closedFirst;  // closed before the command runs
    Lines inherited;
};

std::ostream& operator<<(std::ostream& os, const Inheritance& c) { return os << c.name; }

const Inheritance kInheritances[] = {
    {"OpenWithoutCloseOnExec", 0, false, {"/run/machine.id"}},
    {"OpenWithCloseOnExec", O_CLOEXEC, false, {}},
    {"ClosedBefore", 0, true, {}},
    {"CloseOnExecAndClosedBefore", O_CLOEXEC, true, {}},
};

class CommandInheritance : public BoardTest, public ::testing::WithParamInterface<Inheritance> {};

TEST_P(CommandInheritance, OnlyDescriptorsOpenWithoutCloseOnExecAreListed)
{
    const Inheritance& c = GetParam();
    install(sim::VirtualBoard::make());
    int fd = kernelOpen("/run/machine.id", O_RDONLY | c.flags);
    ASSERT_GE(fd, 0);
    if (c.closedFirst) {
        EXPECT_EQ(kernelClose(fd), 0);
    }
    EXPECT_EQ(kernelSystem("gpio mode 5 up"), 0);
    EXPECT_EQ(board().inheritedByCommands(), c.inherited);
    EXPECT_EQ(board().commands(), Lines{"gpio mode 5 up"});
    // The open's line shows the access mode only.
    EXPECT_EQ(board().trace().front(), "open /run/machine.id r");
}

INSTANTIATE_TEST_SUITE_P(Descriptors, CommandInheritance, ::testing::ValuesIn(kInheritances),
                         [](const ::testing::TestParamInfo<Inheritance>& info) { return info.param.name; });

TEST_F(BoardTest, EachCommandListsWhatIsOpenWithoutCloseOnExecAsItRuns)
{
    install(sim::VirtualBoard::make());
    int id = kernelOpen("/run/machine.id", O_RDONLY);
    int spi = kernelOpen(kDefaultSpidev, O_RDWR | O_CLOEXEC);
    int exp = kernelOpen("/sys/class/gpio/export", O_WRONLY);
    ASSERT_GE(id, 0);
    ASSERT_GE(spi, 0);
    ASSERT_GE(exp, 0);
    kernelSystem("gpio mode 5 up");
    kernelClose(id);
    // A descriptor number used again, this time close-on-exec.
    EXPECT_EQ(kernelOpen("/run/machine.id", O_RDONLY | O_CLOEXEC), id);
    kernelSystem("gpio mode 6 up");
    kernelClose(id);
    kernelClose(spi);
    kernelClose(exp);
    kernelSystem("gpio mode 7 up");

    EXPECT_EQ(board().commands(), (Lines{"gpio mode 5 up", "gpio mode 6 up", "gpio mode 7 up"}));
    EXPECT_EQ(board().inheritedByCommands(),
              (Lines{"/run/machine.id", "/sys/class/gpio/export", "/sys/class/gpio/export"}));
    EXPECT_EQ(traced("open "), (Lines{"open /run/machine.id r", "open /dev/spidev1.1 rw",
                                      "open /sys/class/gpio/export w", "open /run/machine.id r"}));
}

}  // namespace
