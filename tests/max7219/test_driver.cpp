// The MAX7219 driver: chain control and register traffic on the bus, and
// what the chain shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "max7219.h"

using test::BoardTest;

namespace {

class Driver : public BoardTest {
protected:
    void initChain(int modules, unsigned char decode = 0)
    {
        install(sim::VirtualBoard::make().modules(modules));
        ASSERT_EQ(maxInit(static_cast<unsigned char>(modules), decode, 1, 24), 0);
        board().clearTrace();
    }
    void TearDown() override
    {
        if (board_)
            maxShutdown();
    }
};

TEST_F(Driver, InitSetsEveryControllerUp)
{
    install(sim::VirtualBoard::make().modules(4));
    // Power-up state: shut down, one digit scanned, no decode, intensity 0.
    EXPECT_TRUE(board().chain()->chip(0).shutdown);
    ASSERT_EQ(maxInit(4, 0, 1, 24), 0);
    for (int i = 0; i < 4; i++) {
        const sim::Max7219& chip = board().chain()->chip(i);
        EXPECT_FALSE(chip.shutdown);
        EXPECT_EQ(chip.scanLimit, 7);
        EXPECT_EQ(chip.intensity, 0);
        EXPECT_EQ(chip.decode, 0);
        EXPECT_FALSE(chip.test);
    }
    EXPECT_EQ(board().level(8), 1);  // chip select idles high
    EXPECT_EQ(maxChipSelectIsLine(), 1);
}

TEST_F(Driver, BroadcastsReachEveryController)
{
    initChain(4);
    maxSetLimit(8);
    maxSetLimit(0);
    maxSetSegmentMode(5);
    maxSetSegmentMode(0);
    maxSetIntensity(300 % 256);
    maxSetTestMode(1);
    maxPowerUp(0);
    EXPECT_EQ(spiPayloads(),
              (std::vector<std::string>{"0B070B070B070B07", "0BFF0BFF0BFF0BFF", "09FF09FF09FF09FF",
                                        "0900090009000900", "0A2C0A2C0A2C0A2C", "0F010F010F010F01",
                                        "0C000C000C000C00"}));
}

TEST_F(Driver, ChainShowsTestModeScanLimitAndShutdown)
{
    initChain(2);
    unsigned char bitmap[16];
    memset(bitmap, 0xFF, sizeof bitmap);
    maxSendImage(bitmap, 2);
    const std::string lit(16, '#');
    const std::string dark(16, '.');
    auto rows = [](const std::string& row, int count) {
        std::string out;
        for (int i = 0; i < count; i++)
            out += row + "\n";
        return out;
    };
    EXPECT_EQ(board().picture(), rows(lit, 8));
    maxSetLimit(3);  // rows past the scan limit are dark
    EXPECT_EQ(board().picture(), rows(lit, 3) + rows(dark, 5));
    maxPowerUp(0);
    EXPECT_EQ(board().picture(), rows(dark, 8));
    maxSetTestMode(1);  // test mode lights everything, even shut down
    EXPECT_EQ(board().picture(), rows(lit, 8));
    maxSetTestMode(0);
    maxPowerUp(1);
}

TEST_F(Driver, SendImagePushesOneRowPerTransfer)
{
    initChain(4);
    unsigned char bitmap[8 * 5];
    for (int i = 0; i < 40; i++)
        bitmap[i] = static_cast<unsigned char>(i);
    maxSendImage(bitmap, 5);  // pitch 5: the fifth byte of each row is off the panel
    std::vector<std::string> expected;
    for (int row = 0; row < 8; row++) {
        char payload[17];
        snprintf(payload, sizeof payload, "%02X%02X%02X%02X%02X%02X%02X%02X", row + 1, row * 5, row + 1,
                 row * 5 + 1, row + 1, row * 5 + 2, row + 1, row * 5 + 3);
        expected.push_back(payload);
    }
    EXPECT_EQ(spiPayloads(), expected);
    // Controller j shows byte j of every row, leftmost module first.
    EXPECT_EQ(board().chain()->chip(0).digit[2], 10);
    EXPECT_EQ(board().chain()->chip(3).digit[7], 38);
}

TEST_F(Driver, SendImageOfANarrowBitmapReadsOnlyItsRows)
{
    initChain(4);
    std::vector<unsigned char> bitmap(8, 0xA5);  // pitch 1: one byte a row
    maxSendImage(bitmap.data(), 1);
    EXPECT_EQ(spiPayloads().front(), "01A5010001000100");
}

TEST_F(Driver, SegmentStringWritesDigitsFromTheLeft)
{
    struct Case {
        const char* text;
        std::vector<std::string> pairs;
    } cases[] = {
        {"12.5", {"0831", "07B2", "0635", "050F", "040F", "030F", "020F", "010F"}},
        {"123456789", {"0831", "0732", "0633", "0534", "0435", "0336", "0237", "0138"}},
        {"-1", {"080F", "0731", "060F", "050F", "040F", "030F", "020F", "010F"}},
        {"", {"080F", "070F", "060F", "050F", "040F", "030F", "020F", "010F"}},
        {".5.", {"080F", "07B5", "060F", "050F", "040F", "030F", "020F", "010F"}},
    };
    initChain(1, 1);
    for (const Case& c : cases) {
        board().clearTrace();
        maxSegmentString(c.text);
        EXPECT_EQ(spiPayloads(), c.pairs) << c.text;
    }
}

TEST_F(Driver, SegmentDigitsShowInCodeB)
{
    initChain(1, 1);
    maxSegmentString("8.");
    // Digit 7 (the top row) holds 8 with its decimal point: all segments.
    EXPECT_EQ(board().picture().substr(63, 8), "########");
    EXPECT_EQ(board().picture().substr(0, 8), "........");  // blank digit
}

TEST_F(Driver, LongChainsAreRefused)
{
    install(sim::VirtualBoard::make());
    int result = 0;
    EXPECT_NE(test::stderrOf([&] { result = maxInit(17, 0, 1, 24); }), "");
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(board().trace().empty());
    remove();  // nothing to shut down
}

TEST_F(Driver, SixteenControllersFit)
{
    initChain(16);
    unsigned char bitmap[8 * 16] = {};
    maxSendImage(bitmap, 16);
    EXPECT_EQ(spiPayloads().front().size(), 64u);
}

}  // namespace

// The SPI controller's own chip select latches the chain: no GPIO line is
// exported or written, and a frame is one transfer a row.
TEST_F(Driver, SpiChipSelectUsesNoGpio)
{
    install(sim::VirtualBoard::make().modules(4).loadOnChipSelect());
    ASSERT_EQ(maxInit(4, 0, 1, kMaxSpiChipSelect), 0);
    EXPECT_EQ(maxChipSelectIsLine(), 0);
    std::vector<std::string> calls = board().trace();
    EXPECT_FALSE(board().chain()->chip(3).shutdown);
    board().clearTrace();
    unsigned char bitmap[8 * 4];
    for (int i = 0; i < 32; i++)
        bitmap[i] = static_cast<unsigned char>(0x11 * (i % 16));
    maxSendImage(bitmap, 4);
    const std::vector<std::string> frame = board().trace();
    EXPECT_EQ(frame.size(), 8u);
    EXPECT_EQ(traced("spi ").size(), 8u);
    EXPECT_EQ(board().chain()->chip(2).digit[5], bitmap[5 * 4 + 2]);
    maxShutdown();
    for (const std::string& call : board().trace())
        calls.push_back(call);
    for (const std::string& call : calls)
        EXPECT_EQ(call.find("/sys/class/gpio"), std::string::npos) << call;
    EXPECT_TRUE(board().chain()->chip(0).shutdown);
    remove();
}

// A chip-select pin without a GPIO on the board (the NanoPi Duo's pin 24) is
// framed as the SPI controller's own chip select: nothing is exported or
// written for it, and the chain, latched by that chip select, shows what it
// is sent.
TEST_F(Driver, PinWithoutGpioIsFramedAsTheDevicesChipSelect)
{
    install(sim::VirtualBoard::make().board("NanoPi Duo").loadOnChipSelect());
    ASSERT_EQ(maxInit(4, 0, 1, 24), 0);
    EXPECT_EQ(maxChipSelectIsLine(), 0);
    EXPECT_FALSE(board().chain()->chip(3).shutdown);
    // Identification exports the board's button (GPIO 355), and only that.
    EXPECT_EQ(traced("write /sys/class/gpio/"),
              (std::vector<std::string>{"write /sys/class/gpio/export \"355\"",
                                        "write /sys/class/gpio/gpio355/direction \"in\\n\""}));
    board().clearTrace();
    unsigned char bitmap[8 * 4];
    for (int i = 0; i < 32; i++)
        bitmap[i] = static_cast<unsigned char>(0x0F * (i % 17));
    maxSendImage(bitmap, 4);
    EXPECT_EQ(board().trace().size(), 8u);
    EXPECT_EQ(traced("spi ").size(), 8u);
    EXPECT_EQ(board().chain()->chip(1).digit[6], bitmap[6 * 4 + 1]);
    maxShutdown();
    remove();
}
