// The chain's wiring as the builder sets it: the spidev device that carries
// the MAX7219 chain and the header pin whose GPIO is its LOAD input.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <string.h>

#include <set>
#include <string>

#include "gorvane_boards.h"
#include "kernel.h"
#include "sim_fixture.h"

using sim_test::BoardTest;
using sim_test::kDefaultSpidev;
using sim_test::Lines;
using sim_test::writeText;

namespace {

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

}  // namespace
