// Kernel calls per frame, read from the virtual board's trace over whole
// runs of the scroll command: every frame is eight SPI transfers, each
// framed by two value writes of the chip-select line (24 calls), and is
// followed by the step's pause (one usleep) with nothing else in between,
// not at the start of a pass either.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"

using test::BoardTest;
using test::runCommand;
using test::startsWith;

namespace {

struct RunCase {
    const char* name;
    std::vector<std::string> args;
    int modules;
    int passes;
};

class KernelCallsPerFrame : public BoardTest, public ::testing::WithParamInterface<RunCase> {};
using KernelCallsPerFrameOnSpiChipSelect = BoardTest;

TEST_P(KernelCallsPerFrame, TwentyFourCallsThenThePause)
{
    const RunCase& c = GetParam();
    install(sim::VirtualBoard::make().modules(c.modules));
    ASSERT_EQ(runCommand(c.args).status, 0);

    const std::vector<std::string> trace = board().trace();
    const std::string value = "write /sys/class/gpio/gpio" + std::to_string(board().loadGPIO()) + "/value ";
    const std::string spi = "spi /dev/spidev1.1 tx=";

    std::vector<size_t> pauses;
    for (size_t i = 0; i < trace.size(); i++) {
        if (startsWith(trace[i], "usleep"))
            pauses.push_back(i);
    }
    const size_t steps = static_cast<size_t>(c.passes) * 8 * c.args[0].size();
    ASSERT_EQ(pauses.size(), steps);

    for (size_t step = 0; step < steps; step++) {
        EXPECT_EQ(trace[pauses[step]], "usleep 30000");
        // The calls since the previous pause; the first frame follows set-up,
        // so only its last 24 calls count as the frame.
        const size_t end = pauses[step];
        const size_t begin = step == 0 ? end - 24 : pauses[step - 1] + 1;
        ASSERT_EQ(end - begin, 24u) << "step " << step;
        for (int row = 0; row < 8; row++) {
            const std::string& low = trace[begin + 3 * row];
            const std::string& transfer = trace[begin + 3 * row + 1];
            const std::string& high = trace[begin + 3 * row + 2];
            EXPECT_EQ(low, value + "\"0\"") << "step " << step;
            EXPECT_EQ(high, value + "\"1\"") << "step " << step;
            // One (row register, data) pair per module.
            ASSERT_TRUE(startsWith(transfer, spi)) << "step " << step << ": " << transfer;
            const std::string tx = test::spiPayload(transfer);
            ASSERT_EQ(tx.size(), 4u * c.modules) << transfer;
            for (int j = 0; j < c.modules; j++)
                EXPECT_EQ(tx.substr(4 * j, 2), "0" + std::to_string(row + 1)) << transfer;
        }
    }
    // After the last pause: shutdown only, no further frame.
    for (size_t i = pauses.back() + 1; i < trace.size(); i++)
        EXPECT_FALSE(startsWith(trace[i], spi + "01")) << trace[i];
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KernelCallsPerFrame,
    ::testing::Values(RunCase{"SmallFont", {"HELLO"}, 4, 2},
                      RunCase{"EightModulesNewTextEachPass", {"Pass %d of 3", "3", "x"}, 8, 3},
                      RunCase{"LargeFont", {"Big", "2", "x", "y"}, 4, 2},
                      RunCase{"TextShorterThanTheChain", {"ab"}, 4, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// With LOAD on the SPI device's own chip select a frame is its eight
// transfers alone, then the pause; a wiring other than the default costs
// no call more.
TEST_F(KernelCallsPerFrameOnSpiChipSelect, EightTransfersThenThePause)
{
    setenv("LEDSCROLL_CS_PIN", "spi", 1);
    setenv("LEDSCROLL_MODULE_ROTATION", "90", 1);
    setenv("LEDSCROLL_CHAIN_INPUT", "left", 1);
    install(sim::VirtualBoard::make().modules(4).loadOnChipSelect());
    const int status = runCommand({"HELLO", "1"}).status;
    unsetenv("LEDSCROLL_CS_PIN");
    unsetenv("LEDSCROLL_MODULE_ROTATION");
    unsetenv("LEDSCROLL_CHAIN_INPUT");
    ASSERT_EQ(status, 0);

    const std::vector<std::string> trace = board().trace();
    std::vector<size_t> pauses;
    for (size_t i = 0; i < trace.size(); i++) {
        EXPECT_FALSE(startsWith(trace[i], "open /sys/class/gpio")) << trace[i];
        EXPECT_FALSE(startsWith(trace[i], "write /sys/class/gpio")) << trace[i];
        if (startsWith(trace[i], "usleep"))
            pauses.push_back(i);
    }
    ASSERT_EQ(pauses.size(), 40u);
    for (size_t step = 0; step < pauses.size(); step++) {
        const size_t end = pauses[step];
        const size_t begin = step == 0 ? end - 8 : pauses[step - 1] + 1;
        ASSERT_EQ(end - begin, 8u) << "step " << step;
        for (int row = 0; row < 8; row++) {
            const std::string& transfer = trace[begin + row];
            ASSERT_TRUE(startsWith(transfer, "spi /dev/spidev1.1 tx=")) << transfer;
            const std::string tx = test::spiPayload(transfer);
            for (int j = 0; j < 4; j++)
                EXPECT_EQ(tx.substr(4 * j, 2), "0" + std::to_string(row + 1)) << transfer;
        }
    }
}

}  // namespace
