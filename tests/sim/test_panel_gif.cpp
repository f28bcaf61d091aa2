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

// A path that cannot be written is refused before the command runs: at
// once, with the reason, and nothing left behind. One that can is not
// created until the end.
TEST_F(PanelGifFile, UnwritableFileIsRefusedBeforeTheRun)
{
    const std::string err = dir_ + "/err";
    for (const std::string& gif : {dir_ + "/none/out.gif", dir_, std::string("/proc/version/out.gif")}) {
        const std::string command = std::string(LEDSCROLL_SIM) + " --fast --no-view --gif '" + gif +
                                    "' -- HI 1 >" + dir_ + "/out 2>" + err;
        EXPECT_EQ(WEXITSTATUS(system(command.c_str())), 2) << gif;
        const std::string out = shellOutput("cat " + dir_ + "/out"), why = shellOutput("cat " + err);
        EXPECT_EQ(out, "") << gif;  // the command never started
        EXPECT_EQ(why.rfind("ledscroll-sim: cannot write " + gif + ": ", 0), 0u) << why;
        EXPECT_EQ(why.find('\n'), why.size() - 1) << why;
        unlink((dir_ + "/out").c_str());
        unlink(err.c_str());
    }
    EXPECT_EQ(access((dir_ + "/none").c_str(), F_OK), -1);
}

// What a frame of the file shows: per LED its chip's intensity as a hex
// digit when lit, '.' when dark, row after row.
std::string frameText(const GifFileType* gif, int index, int columns)
{
    const SavedImage& image = gif->SavedImages[index];
    std::string out;
    for (int row = 0; row < 8; row++) {
        for (int column = 0; column < columns; column++) {
            const int x = sim::PanelGif::kMargin + column * sim::PanelGif::kCell + 6;
            const int y = sim::PanelGif::kMargin + row * sim::PanelGif::kCell + 6;
            const uint32_t centre = rgb(gif->SColorMap, image.RasterBits[y * gif->SWidth + x]);
            char c = '?';
            for (int level = 0; level < 16; level++) {
                if (centre == sim::PanelGif::colour(sim::PanelGif::kLitColour + level))
                    c = "0123456789ABCDEF"[level];
            }
            out += centre == sim::PanelGif::colour(sim::PanelGif::kDarkColour) ? '.' : c;
        }
        out += '\n';
    }
    return out;
}

// The same of the chain as it shows now.
std::string chainText(const sim::Max7219Chain& chain)
{
    std::string out;
    for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8 * chain.chips(); column++)
            out += chain.lit(row, column) ? "0123456789ABCDEF"[chain.chip(column / 8).intensity] : '.';
        out += '\n';
    }
    return out;
}

// Latches of a chain of two chips, each a word per chip, at times in
// microseconds. A latch marked with a delay is where a frame must be: the
// panel right after it, shown for that many hundredths.
struct Latch {
    int64_t time;
    uint16_t first, second;  // chip 0's word (shifted in first), chip 1's
    int delay;               // -1: no frame ends here
};

uint16_t row(int r, uint8_t data) { return static_cast<uint16_t>((r + 1) << 8 | data); }
const uint16_t kNoOp = 0x0000;

struct Script {
    std::vector<Latch> latches;
    void add(int64_t time, uint16_t first, uint16_t second) { latches.push_back({time, first, second, -1}); }
    // The chips on, every row scanned, intensity 3: the panel stays dark.
    Script& setUp(int64_t time)
    {
        for (uint16_t word : {0x0C01, 0x0B07, 0x0A03, 0x0F00})
            add(time, word, word);
        return *this;
    }
    // Rows 0–7 in turn, both chips in each transfer, spacing apart.
    Script& picture(int64_t time, int64_t spacing, uint8_t first, uint8_t second)
    {
        for (int r = 0; r < 8; r++)
            add(time + r * spacing, row(r, static_cast<uint8_t>(first << r | first >> (8 - r))),
                row(r, static_cast<uint8_t>(second >> r)));
        return *this;
    }
    // The last latch ends a frame shown for delay.
    Script& frame(int delay)
    {
        latches.back().delay = delay;
        return *this;
    }
};

class PanelGifRule : public PanelGifFile, public ::testing::WithParamInterface<const char*> {};

Script script(const std::string& name)
{
    Script s;
    if (name == "RowsOfOnePictureFarApart") {
        // Half a second between rows; the next picture right after the
        // last row, then one like it, then another: a frame per picture
        // pushed, from its last row on.
        s.setUp(0).picture(1000000, 500000, 0x81, 0xF0).frame(0);
        s.picture(4500001, 0, 0x3C, 0x0F).frame(50);
        s.picture(4800000, 1, 0x3C, 0x0F);
        s.picture(5000000, 0, 0xFF, 0x01).frame(sim::PanelGif::kLastDelay);
    } else if (name == "PicturesAtTheSameInstant") {
        // Three pictures in one microsecond, then a pause.
        s.setUp(0).picture(10, 0, 0x01, 0x80).frame(0);
        s.picture(10, 0, 0x02, 0x40).frame(0);
        s.picture(11, 0, 0x04, 0x20).frame(3);
        s.picture(30011, 0, 0x08, 0x10).frame(sim::PanelGif::kLastDelay);
    } else if (name == "RowsBackwardsAChipPerTransfer") {
        // Row 7 first, and each transfer writes one chip with a no-op for
        // the other: the half-sent pictures between are never frames.
        s.setUp(0);
        for (int64_t t : {int64_t{0}, int64_t{30000}}) {
            for (int r = 7; r >= 0; r--) {
                const uint8_t bits = static_cast<uint8_t>(t == 0 ? 1u << r : 0x80u >> r);
                s.add(t, row(r, bits), kNoOp);
                s.add(t + 7000 * (7 - r), kNoOp, row(r, static_cast<uint8_t>(~bits)));
            }
            s.frame(t == 0 ? 3 : sim::PanelGif::kLastDelay);
        }
    } else if (name == "SettingsBetweenPicturesShowAtOnce") {
        // Intensity and shutdown between pictures each make a frame; an
        // intensity sent in the middle of a picture waits for its end.
        s.setUp(0).picture(0, 0, 0x11, 0x22).frame(2);
        s.add(20000, 0x0A0F, 0x0A0F);
        s.frame(6);
        s.picture(45000, 5000, 0x33, 0x44);
        s.latches.insert(s.latches.end() - 4, Latch{62000, 0x0A01, 0x0A01, -1});
        s.frame(3);
        s.add(110000, 0x0C00, 0x0C00);
        s.frame(sim::PanelGif::kLastDelay);
    } else if (name == "RowsRepeatedBeforeAllAreSent") {
        // Four rows scanned and sent: a picture ends where a row comes again.
        s.setUp(0).add(0, 0x0B03, 0x0B03);
        for (int64_t t : {int64_t{0}, int64_t{30000}, int64_t{60000}}) {
            for (int r = 0; r < 4; r++)
                s.add(t + r * 9000, row(r, static_cast<uint8_t>(t / 30000 + 1)), row(r, 0x80));
            s.frame(t < 60000 ? 3 : sim::PanelGif::kLastDelay);
        }
    } else if (name == "DarkFirstPictureStartsTheGif") {
        s.setUp(0).picture(0, 0, 0x00, 0x00).frame(4);
        s.picture(40000, 0, 0x10, 0x08).frame(sim::PanelGif::kLastDelay);
    } else if (name == "TestModeBeforeAnyPicture") {
        // Settings alone: the first that lights an LED starts the GIF.
        s.setUp(0).add(5000, 0x0F01, 0x0F01);
        s.frame(2);
        s.add(25000, 0x0F00, 0x0F00);
        s.frame(sim::PanelGif::kLastDelay);
    } else if (name == "LongPauseIsTheLongestDelay") {
        // Twenty minutes between pictures: a GIF's delay has 16 bits.
        s.setUp(0).picture(0, 0, 0x01, 0x02).frame(sim::PanelGif::kLongestDelay);
        s.picture(1200000000, 0, 0x04, 0x08).frame(sim::PanelGif::kLastDelay);
    } else if (name == "NothingButDarkSettings") {
        s.setUp(0).add(70000, 0x0A07, 0x0A07);
        s.frame(sim::PanelGif::kLastDelay);
    }
    return s;
}

// The frames are the pictures latched, whatever the times between latches;
// the times set only the delays.
TEST_P(PanelGifRule, FramesAreThePicturesLatched)
{
    const Script s = script(GetParam());
    ASSERT_FALSE(s.latches.empty());
    sim::Max7219Chain chain(2);
    sim::PanelGif gif;
    int64_t now = 0;
    chain.onLatch([&] { gif.record(chain, now); });
    std::vector<std::string> pictures;
    std::vector<int> delays;
    for (const Latch& l : s.latches) {
        now = l.time;
        for (uint16_t word : {l.first, l.second}) {
            chain.shiftIn(static_cast<uint8_t>(word >> 8));
            chain.shiftIn(static_cast<uint8_t>(word));
        }
        chain.latch();
        if (l.delay >= 0) {
            pictures.push_back(chainText(chain));
            delays.push_back(l.delay);
        }
    }
    ASSERT_EQ(gif.frames(), pictures.size());
    ASSERT_EQ(gif.write(path_), "");

    int error = 0;
    GifFileType* file = DGifOpenFileName(path_.c_str(), &error);
    ASSERT_NE(file, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(file), GIF_OK) << GifErrorString(file->Error);
    ASSERT_EQ(file->ImageCount, static_cast<int>(pictures.size()));
    for (int i = 0; i < file->ImageCount; i++) {
        EXPECT_EQ(frameText(file, i, 16), pictures[i]) << "frame " << i;
        GraphicsControlBlock control;
        ASSERT_EQ(DGifSavedExtensionToGCB(file, i, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, delays[i]) << "frame " << i;
    }
    DGifCloseFile(file, &error);
}

INSTANTIATE_TEST_SUITE_P(Latches, PanelGifRule,
                         ::testing::Values("RowsOfOnePictureFarApart", "PicturesAtTheSameInstant",
                                           "RowsBackwardsAChipPerTransfer", "SettingsBetweenPicturesShowAtOnce",
                                           "RowsRepeatedBeforeAllAreSent", "DarkFirstPictureStartsTheGif",
                                           "TestModeBeforeAnyPicture", "NothingButDarkSettings",
                                           "LongPauseIsTheLongestDelay"));

// A run without end keeps its first frames, kMaxLeds LEDs of them, and
// counts those it leaves out as frames would count (a picture like the one
// before adds none).
TEST(PanelGifFrames, FramesAreKeptUpToTheirBound)
{
    const int chips = 64;
    const size_t bound = sim::PanelGif::kMaxLeds / (chips * 64);
    sim::Max7219Chain chain(chips);
    sim::PanelGif gif;
    int64_t now = 0;
    chain.onLatch([&] { gif.record(chain, now); });
    auto send = [&](uint16_t word) {
        for (int c = 0; c < chips; c++) {
            chain.shiftIn(static_cast<uint8_t>(word >> 8));
            chain.shiftIn(static_cast<uint8_t>(word));
        }
        chain.latch();
    };
    for (uint16_t word : {0x0C01, 0x0B07, 0x0A03, 0x0F00})
        send(word);  // on, every row scanned
    // Each picture lights one row's LEDs after a pattern of its own, sent
    // row by row; the picture after the bound is sent twice.
    const size_t pictures = bound + 10;
    for (size_t p = 0; p < pictures; p++) {
        for (int times = p == bound + 1 ? 2 : 1; times > 0; times--) {
            for (int r = 0; r < 8; r++) {
                now += 1000;
                for (int c = 0; c < chips; c++) {
                    chain.shiftIn(static_cast<uint8_t>(r + 1));
                    chain.shiftIn(static_cast<uint8_t>(r == static_cast<int>(p % 8) ? p / 8 + c : 0));
                }
                chain.latch();
            }
        }
    }
    EXPECT_EQ(gif.frames(), bound);
    EXPECT_EQ(gif.framesLeftOut(), pictures - bound);
    EXPECT_EQ(gif.note(), "the GIF holds the first " + std::to_string(bound) + " frames; " +
                              std::to_string(pictures - bound) + " later ones were left out");
}

TEST(PanelGifFrames, NothingLatchedIsNothingToWrite)
{
    sim::PanelGif gif;
    EXPECT_EQ(gif.frames(), 0u);
    EXPECT_EQ(gif.write("/nonexistent/out.gif"), "no frame to write");
}

// A lit LED's dot takes its chip's intensity; a dark one is faint.
TEST(PanelGifFrames, DotsTakeTheirChipsIntensity)
{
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
