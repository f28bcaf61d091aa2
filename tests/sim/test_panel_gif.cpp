// ledscroll-sim --gif: the file read back with giflib and ImageMagick, and
// the frames the panel's latches make.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "max7219_chain.h"
#include "panel_gif.h"

namespace {

// Runs a shell command; its standard output.
std::string shellOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    pclose(pipe);
    return out;
}

class PanelGifFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/panel-gif-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/out.gif";
    }
    void TearDown() override
    {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, path_;
};

uint32_t rgb(const ColorMapObject* map, int index)
{
    const GifColorType& c = map->Colors[index];
    return static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | c.Blue;
}

TEST_F(PanelGifFile, ScrollIsAnAnimationOfRoundDots)
{
    const std::string command = std::string(LEDSCROLL_SIM) + " --fast --no-view --gif " + path_ + " -- HI 1";
    ASSERT_EQ(system((command + " >/dev/null").c_str()), 0) << command;

    int error = 0;
    GifFileType* gif = DGifOpenFileName(path_.c_str(), &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    const int columns = 32, rows = 8;
    EXPECT_EQ(gif->SWidth, sim::PanelGif::width(columns));
    EXPECT_EQ(gif->SHeight, sim::PanelGif::height(rows));
    EXPECT_GT(gif->ImageCount, 10);

    // Each frame shown until the next: a scroll step is 30 ms of virtual
    // time; the last is held.
    for (int i = 0; i < gif->ImageCount; i++) {
        GraphicsControlBlock control;
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, i + 1 < gif->ImageCount ? 3 : sim::PanelGif::kLastDelay)
            << "frame " << i;
    }

    // Every LED's centre is lit at its chip's intensity or faintly dark;
    // between the dots is the board. Most frames light some.
    const ColorMapObject* map = gif->SColorMap;
    ASSERT_NE(map, nullptr);
    int litCentres = 0;
    for (int i = 0; i < gif->ImageCount; i++) {
        const SavedImage& image = gif->SavedImages[i];
        ASSERT_EQ(image.ImageDesc.Width, gif->SWidth);
        for (int row = 0; row < rows; row++) {
            for (int column = 0; column < columns; column++) {
                const int x0 = sim::PanelGif::kMargin + column * sim::PanelGif::kCell;
                const int y0 = sim::PanelGif::kMargin + row * sim::PanelGif::kCell;
                const uint32_t centre = rgb(map, image.RasterBits[(y0 + 6) * gif->SWidth + x0 + 6]);
                const uint32_t corner = rgb(map, image.RasterBits[y0 * gif->SWidth + x0]);
                EXPECT_EQ(corner, sim::PanelGif::colour(sim::PanelGif::kBoardColour));
                bool lit = false;
                for (int level = 0; level < 16; level++)
                    lit = lit || centre == sim::PanelGif::colour(sim::PanelGif::kLitColour + level);
                if (lit) {
                    litCentres++;
                } else {
                    ASSERT_EQ(centre, sim::PanelGif::colour(sim::PanelGif::kDarkColour)) << "frame " << i;
                }
            }
        }
    }
    EXPECT_GT(litCentres, gif->ImageCount);
    DGifCloseFile(gif, &error);

    // ImageMagick sees the same animation.
    const std::string frames = shellOutput("identify -format '%n\\n' " + path_ + " | head -n 1");
    EXPECT_GT(atoi(frames.c_str()), 10) << frames;
}

TEST_F(PanelGifFile, UnwritableFileIsAnError)
{
    const std::string command = std::string(LEDSCROLL_SIM) + " --fast --no-view --gif " + dir_ +
                                "/none/out.gif -- HI 1 >/dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(system(command.c_str())), 2);
}

// Latches less than a delay unit apart make one frame; a picture like the
// last adds none; brightness follows each chip's intensity.
TEST(PanelGifFrames, OnePerChangeLatched)
{
    sim::Max7219Chain chain(1);
    auto send = [&](uint8_t reg, uint8_t value) {
        chain.shiftIn(reg);
        chain.shiftIn(value);
        chain.latch();
    };
    send(0x0C, 1);  // on
    send(0x0B, 7);  // every digit
    sim::PanelGif gif;
    struct Step {
        int64_t time;
        uint8_t reg, value;
        size_t frames;  // after it
    };
    for (const Step& s : {Step{0, 0x01, 0x80, 1}, Step{5000, 0x02, 0x80, 1}, Step{30000, 0x01, 0x00, 2},
                          Step{40000, 0x01, 0x00, 2}, Step{60000, 0x0A, 0x0F, 3}}) {
        send(s.reg, s.value);
        gif.record(chain, s.time);
        EXPECT_EQ(gif.frames(), s.frames) << "at " << s.time;
    }
    const std::vector<uint8_t> levels = {16, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> pixels = sim::PanelGif::pixels(levels, 8, 1);
    const int w = sim::PanelGif::width(8);
    EXPECT_EQ(pixels[(sim::PanelGif::kMargin + 6) * w + sim::PanelGif::kMargin + 6],
              sim::PanelGif::kLitColour + 15);
    EXPECT_EQ(pixels[(sim::PanelGif::kMargin + 6) * w + sim::PanelGif::kMargin + 18],
              sim::PanelGif::kDarkColour);
    EXPECT_NE(sim::PanelGif::colour(sim::PanelGif::kLitColour + 15),
              sim::PanelGif::colour(sim::PanelGif::kLitColour));
}

}  // namespace
