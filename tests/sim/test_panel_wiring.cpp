// Panels wired every way the four wiring keys describe: ledscroll-sim's
// panel wired so shows the scroll upright (the same pictures as the default
// panel with the default configuration) when the command is configured to
// match, by its environment and by its file, and not with the default
// configuration. The pictures are read back from --gif with giflib.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "panel_gif.h"
#include "program_fixture.h"

namespace {

struct Wiring {
    const char* rotation;
    const char* mirror;
    const char* input;
    const char* panel;
};

std::vector<Wiring> everyWiring()
{
    std::vector<Wiring> all;
    for (const char* rotation : {"0", "90", "180", "270"})
        for (const char* mirror : {"no", "yes"})
            for (const char* input : {"right", "left"})
                for (const char* panel : {"0", "180"})
                    all.push_back({rotation, mirror, input, panel});
    return all;
}

std::string wiringName(const ::testing::TestParamInfo<Wiring>& info)
{
    const Wiring& w = info.param;
    return std::string("rotation") + w.rotation + "_mirror_" + w.mirror + "_input_" + w.input + "_panel" +
           w.panel;
}

// The two spellings of the default panel: as it is, and turned upside down
// with its modules turned half-way round and the data entering at the left.
bool isDefaultPanel(const Wiring& w)
{
    const std::string all = std::string(w.rotation) + w.mirror + w.input + w.panel;
    return all == "0noright0" || all == "180noleft180";
}

// Every frame of a GIF as '#' and '.' for the LEDs, row after row; each
// frame drawn over the last where it covers only part of the screen.
std::vector<std::string> gifPictures(const std::string& path, std::string* error)
{
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (gif == nullptr) {
        *error = GifErrorString(code);
        return {};
    }
    std::vector<std::string> pictures;
    if (DGifSlurp(gif) != GIF_OK) {
        *error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &code);
        return {};
    }
    const int columns = (gif->SWidth - 2 * sim::PanelGif::kMargin) / sim::PanelGif::kCell;
    std::vector<int> screen(static_cast<size_t>(gif->SWidth) * gif->SHeight, gif->SBackGroundColor);
    for (int i = 0; i < gif->ImageCount; i++) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        GraphicsControlBlock control;
        int transparent = NO_TRANSPARENT_COLOR;
        if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK)
            transparent = control.TransparentColor;
        for (int y = 0; y < d.Height; y++)
            for (int x = 0; x < d.Width; x++) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index != transparent)
                    screen[static_cast<size_t>(d.Top + y) * gif->SWidth + d.Left + x] = index;
            }
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        std::string picture;
        for (int row = 0; row < 8; row++) {
            for (int column = 0; column < columns; column++) {
                const int x = sim::PanelGif::kMargin + column * sim::PanelGif::kCell + 6;
                const int y = sim::PanelGif::kMargin + row * sim::PanelGif::kCell + 6;
                const GifColorType& c = map->Colors[screen[static_cast<size_t>(y) * gif->SWidth + x]];
                const uint32_t rgb = static_cast<uint32_t>(c.Red) << 16 | c.Green << 8 | c.Blue;
                picture += rgb == sim::PanelGif::colour(sim::PanelGif::kDarkColour) ? '.' : '#';
            }
            picture += '\n';
        }
        pictures.push_back(picture);
    }
    DGifCloseFile(gif, &code);
    return pictures;
}

// Whether two scrolls showed the same pictures; where not, the first that
// differs.
::testing::AssertionResult samePictures(const std::vector<std::string>& got,
                                        const std::vector<std::string>& want)
{
    for (size_t i = 0; i < got.size() && i < want.size(); i++) {
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "picture " << i << " is\n"
                                                 << got[i] << "instead of\n"
                                                 << want[i];
    }
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " pictures instead of " << want.size();
    return ::testing::AssertionSuccess();
}

// Sets an environment variable for as long as it lives.
class Variable {
public:
    Variable(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~Variable() { unsetenv(name_); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* name_;
};

class PanelWiringRuns : public test::ProgramTest, public ::testing::WithParamInterface<Wiring> {
protected:
    PanelWiringRuns() : ProgramTest(LEDSCROLL_SIM) {}

    void SetUp() override
    {
        ProgramTest::SetUp();
        writeFile("empty.conf", "");
    }

    void writeFile(const std::string& name, const std::string& text)
    {
        FILE* f = fopen(path(name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }

    // The pictures of a scroll on a panel wired as the options say, the
    // command configured by the file LEDSCROLL_CONFIG names (and the
    // environment the test has).
    std::vector<std::string> scroll(const std::vector<std::string>& panel, const std::string& config)
    {
        Variable named("LEDSCROLL_CONFIG", path(config));
        std::vector<std::string> args = {"--fast", "--no-view", "--gif", path("panel.gif")};
        args.insert(args.end(), panel.begin(), panel.end());
        args.insert(args.end(), {"--", "Fq7", "1"});
        const test::ProgramResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string error;
        const std::vector<std::string> pictures = gifPictures(path("panel.gif"), &error);
        EXPECT_EQ(error, "");
        return pictures;
    }
};

TEST_P(PanelWiringRuns, UprightOnlyWhenTheConfigurationMatches)
{
    const Wiring& w = GetParam();
    const std::vector<std::string> upright = scroll({}, "empty.conf");
    ASSERT_GT(upright.size(), 20u);

    const std::vector<std::string> panel = {"--module-rotation", w.rotation, "--module-mirror",  w.mirror,
                                            "--chain-input",     w.input,    "--panel-rotation", w.panel};
    {
        Variable rotation("LEDSCROLL_MODULE_ROTATION", w.rotation);
        Variable mirror("LEDSCROLL_MODULE_MIRROR", w.mirror);
        Variable input("LEDSCROLL_CHAIN_INPUT", w.input);
        Variable turned("LEDSCROLL_PANEL_ROTATION", w.panel);
        EXPECT_TRUE(samePictures(scroll(panel, "empty.conf"), upright)) << "configured by the environment";
    }
    writeFile("wired.conf", std::string("# the cabinet's modules\nmodule-rotation = ") + w.rotation +
                                "\nmodule-mirror = " + w.mirror + "\nchain-input = " + w.input +
                                "\npanel-rotation = " + w.panel + "\n");
    EXPECT_TRUE(samePictures(scroll(panel, "wired.conf"), upright)) << "configured by the file";

    const std::vector<std::string> unconfigured = scroll(panel, "empty.conf");
    if (isDefaultPanel(w))
        EXPECT_TRUE(samePictures(unconfigured, upright));
    else
        EXPECT_FALSE(samePictures(unconfigured, upright));
}

INSTANTIATE_TEST_SUITE_P(EveryWiring, PanelWiringRuns, ::testing::ValuesIn(everyWiring()), wiringName);

}  // namespace
