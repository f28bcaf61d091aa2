// The driver's remap for panels wired and mounted other ways: what each
// controller holds, read back through the wiring's own definition, is the
// bitmap upright; the default wiring sends the bitmap unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "max7219.h"
#include "wired_panel.h"

using test::BoardTest;

namespace {

constexpr int kModules = 4;

// What a viewer sees on a panel wired as w.
std::string seen(const sim::Max7219Chain& chain, const MaxWiring& w) { return test::wiredPicture(chain, w); }

// The bitmap as a picture, its leftmost 8·kModules columns.
std::string drawn(const unsigned char* bitmap, int pitch)
{
    std::string out;
    for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8 * kModules; column++) {
            const int byte = column / 8;
            const bool on = byte < pitch && (bitmap[row * pitch + byte] & (0x80 >> (column % 8))) != 0;
            out += on ? '#' : '.';
        }
        out += "\n";
    }
    return out;
}

std::vector<MaxWiring> everyWiring()
{
    std::vector<MaxWiring> all;
    for (int rotation = 0; rotation < 360; rotation += 90)
        for (int mirror = 0; mirror < 2; mirror++)
            for (int left = 0; left < 2; left++)
                for (int turned = 0; turned < 2; turned++)
                    all.push_back({rotation, mirror != 0, left != 0, turned != 0});
    return all;
}

std::string name(const MaxWiring& w)
{
    return "rotation " + std::to_string(w.moduleRotation) + (w.moduleMirror ? " mirror" : "") +
           (w.inputOnLeft ? " input-left" : "") + (w.panelTurned ? " panel-180" : "");
}

class Wiring : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        install(sim::VirtualBoard::make().modules(kModules));
        ASSERT_EQ(maxInit(kModules, 0, 1, 24), 0);
        board().clearTrace();
    }
    void TearDown() override
    {
        if (board_)
            maxShutdown();
    }
};

TEST_F(Wiring, EveryWiringShowsTheTextUpright)
{
    unsigned char bitmap[8 * 6] = {};
    maxDrawString("Fq7", bitmap, 6, 1);  // no glyph reads the same turned or flipped
    const std::string upright = drawn(bitmap, 6);
    ASSERT_NE(upright.find('#'), std::string::npos);
    for (const MaxWiring& w : everyWiring()) {
        ASSERT_EQ(maxSetWiring(&w), 0);
        maxSendImage(bitmap, 6);
        EXPECT_EQ(seen(*board().chain(), w), upright) << name(w);
    }
}

// A wiring's registers, read as another wiring's panel, are not upright:
// only the 16 panels that differ are compared.
TEST_F(Wiring, AMismatchedPanelDoesNotReadUpright)
{
    unsigned char bitmap[8 * 4] = {};
    maxDrawString("Fq7", bitmap, 4, 1);
    const std::string upright = drawn(bitmap, 4);
    const MaxWiring none = {0, false, false, false};
    for (const MaxWiring& w : everyWiring()) {
        // Same panel as the default: module turned 180 and panel turned
        // back, input swapped back.
        const bool sameAsDefault =
            !w.moduleMirror && ((w.moduleRotation == 0 && !w.inputOnLeft && !w.panelTurned) ||
                                (w.moduleRotation == 180 && w.inputOnLeft && w.panelTurned));
        ASSERT_EQ(maxSetWiring(&none), 0);
        maxSendImage(bitmap, 4);
        EXPECT_EQ(seen(*board().chain(), w) == upright, sameAsDefault) << name(w);
    }
}

// One lit LED, top left of the text, and where each wiring's registers
// hold it: worked out by hand from the pictures in docs/wiring.md.
TEST_F(Wiring, TopLeftPixelLandsInTheRegisterItsWiringNeeds)
{
    struct Case {
        MaxWiring wiring;
        int controller;
        int digit;  // 1–8
        unsigned char data;
    } cases[] = {
        {{0, false, false, false}, 0, 1, 0x80},
        {{90, false, false, false}, 0, 8, 0x80},  // the block's top left was its bottom left
        {{180, false, false, false}, 0, 8, 0x01},
        {{270, false, false, false}, 0, 1, 0x01},
        {{0, true, false, false}, 0, 1, 0x01},
        {{90, true, false, false}, 0, 1, 0x80},  // turned to the top right, mirrored back
        {{0, false, true, false}, 3, 1, 0x80},   // the leftmost block is the last controller
        {{0, false, false, true}, 3, 8, 0x01},   // upside down: the rightmost block, bottom right
        {{180, false, true, true}, 0, 1, 0x80},  // the default panel again
        {{270, true, true, true}, 0, 1, 0x80},   // a transpose: the corner stays
    };
    unsigned char bitmap[8 * kModules] = {};
    bitmap[0] = 0x80;
    for (const Case& c : cases) {
        ASSERT_EQ(maxSetWiring(&c.wiring), 0);
        maxSendImage(bitmap, kModules);
        for (int j = 0; j < kModules; j++)
            for (int d = 1; d <= 8; d++) {
                const unsigned char want = (j == c.controller && d == c.digit) ? c.data : 0;
                EXPECT_EQ(board().chain()->chip(j).digit[d - 1], want)
                    << name(c.wiring) << ": controller " << j << " digit " << d;
            }
    }
}

TEST_F(Wiring, DefaultWiringSendsTheBitmapAsItIs)
{
    unsigned char bitmap[8 * 5];
    for (int i = 0; i < 40; i++)
        bitmap[i] = static_cast<unsigned char>(7 * i + 3);
    maxSendImage(bitmap, 5);
    const std::vector<std::string> before = spiPayloads();
    const MaxWiring turned = {90, true, false, false};
    ASSERT_EQ(maxSetWiring(&turned), 0);
    maxSendImage(bitmap, 5);
    const MaxWiring none = {0, false, false, false};
    ASSERT_EQ(maxSetWiring(&none), 0);
    board().clearTrace();
    maxSendImage(bitmap, 5);
    EXPECT_EQ(spiPayloads(), before);
}

TEST_F(Wiring, ColumnsPastANarrowBitmapStayDarkInEveryWiring)
{
    unsigned char bitmap[8];
    for (unsigned char& b : bitmap)
        b = 0xFF;  // pitch 1: only the leftmost block is lit
    for (const MaxWiring& w : everyWiring()) {
        ASSERT_EQ(maxSetWiring(&w), 0);
        maxSendImage(bitmap, 1);
        std::string want;
        for (int row = 0; row < 8; row++)
            want += std::string(8, '#') + std::string(8 * (kModules - 1), '.') + "\n";
        EXPECT_EQ(seen(*board().chain(), w), want) << name(w);
    }
}

TEST_F(Wiring, RotationOtherThanAQuarterTurnIsRefused)
{
    const MaxWiring turned = {90, false, false, false};
    ASSERT_EQ(maxSetWiring(&turned), 0);
    for (int rotation : {45, -90, 360, 1}) {
        const MaxWiring bad = {rotation, false, false, false};
        EXPECT_EQ(maxSetWiring(&bad), -1) << rotation;
    }
    EXPECT_EQ(maxSetWiring(nullptr), -1);
    unsigned char bitmap[8 * kModules] = {};
    bitmap[0] = 0x80;
    maxSendImage(bitmap, kModules);
    EXPECT_EQ(board().chain()->chip(0).digit[7], 0x80);  // still turned 90
}

// Set-up starts from the default wiring, whatever was set before.
TEST_F(Wiring, InitStartsFromTheDefault)
{
    const MaxWiring turned = {180, true, true, false};
    ASSERT_EQ(maxSetWiring(&turned), 0);
    maxShutdown();
    ASSERT_EQ(maxInit(kModules, 0, 1, 24), 0);
    unsigned char bitmap[8 * kModules] = {};
    bitmap[0] = 0x80;
    maxSendImage(bitmap, kModules);
    EXPECT_EQ(board().chain()->chip(0).digit[0], 0x80);
}

}  // namespace
