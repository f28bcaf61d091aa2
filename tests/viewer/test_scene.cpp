// The embedded scene run in-process: what each instance logs, which picture it
// chooses, how the GIF plays and what the window shows at the end.
#include "fixtures.h"
#include "qt_printers.h"
#include "scene_harness.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>

#include <ostream>

using fixtures::kArtDir;

namespace {

// Frame colours of a written GIF, one per frame in this order; mid(0, gifFrames) takes the first
// gifFrames of them, so a Case asking for more than three frames would still get a three-frame
// GIF.
const QVector<QColor> kGifColours{Qt::red, Qt::green, Qt::blue};
// Fill of the game's own still, so a grab filled with it shows the artwork, not the system
// default, was chosen.
const QColor kGameColour(Qt::yellow);
// Fill of the system default still; a Case whose shown is this expects the fallback to have won.
const QColor kDefaultColour(Qt::cyan);
// Expected fill when no still is shown, as in NeitherPicture and BothDamaged.
const QColor kNothing(Qt::black);
// Both windows are resized to this before the wait, keeping every grab small enough to scan pixel
// by pixel.
const QSize kWindowSize(96, 64);

// Fixture for every scene test: SetUp moves the process into a private root before any test body
// runs, and skips the test instead of failing it when that cannot be done.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filled by enterPrivateRoot with the reason it failed, which the skip message carries.
        QString why;
        // The build directory stays visible for the sanitizers' files.
        if (!fixtures::enterPrivateRoot({QStringLiteral(TEST_OUTPUT_DIR)}, &why))
            GTEST_SKIP() << "needs a root and a network of its own: " << why.toStdString();
    }
};

// Every pixel of the image has this colour; else the first one that hasn't.
::testing::AssertionResult filledWith(const QImage& image, const QColor& colour)
{
    // A null image means the window gave nothing to grab, reported apart from a colour mismatch.
    if (image.isNull())
        return ::testing::AssertionFailure() << "nothing painted";
    // Scans rows top to bottom and stops at the first pixel that fixtures::near rejects, so the
    // message names one position, as in "pixel 0,0 of 96x64 is ..., not ...".
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!fixtures::near(image.pixelColor(x, y), colour))
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " of " << image.width() << "x" << image.height()
                       << " is " << image.pixelColor(x, y).name().toStdString() << ", not "
                       << colour.name().toStdString();
    return ::testing::AssertionSuccess();
}

// One scenario for ArtworkTest: the files to write, the argument to pass and what both instances
// must end with. Members from artDir on have defaults, so a brace-initialised Case may stop after
// shown.
struct Case {
    const char* name;
    QString gif;               // argument 1
    int gifFrames;             // frames of the GIF written there; 0: no GIF there
    bool loops;                // the GIF asks to repeat forever
    QString artwork;           // game artwork written, if any
    QString fallback;          // system default written, if any
    QStringList log;           // console lines of each instance
    QString chosen;            // theImage at the end
    QColor shown;              // what fills the window at the end
    QString artDir = kArtDir;  // as --art-dir gives it to the scene
    QString said = QString();  // the one warning, after "marqueeview: "
    // Holds a NotGif value; the default 0 is kGifWritten, an ordinary GIF, or none at all when
    // gifFrames is 0.
    int notGif = 0;            // written at the GIF's path instead: kJpeg, kText, kHuge...
    // A bitwise OR of Stills flags; 0 writes the stills as JPGs.
    int stills = 0;            // what the still files are instead of JPGs: kGameDamaged...
};

// Files named .gif that the scene cannot play as one.
enum NotGif { kGifWritten, kJpeg, kText, kHugeScreen, kHugeFrame, kGifFifo };

// Stills that are not the JPGs they are named: garbage, a directory, a FIFO
// (which would hold a reader forever), a PNG.
enum Stills {
    // Powers of two so that flags combine, as BothDamaged does with kGameDamaged |
    // kDefaultDamaged; the game flags are tested in this order and only the first one set takes
    // effect.
    kGameDamaged = 1,
    kDefaultDamaged = 2,
    kGameDirectory = 4,
    kGameFifo = 8,
    kGamePng = 16,
};

// The same bytes every run, no picture format's.
const QByteArray kGarbage = QByteArray(2000, '\x5a') + QByteArray::number(0x2468ace1, 16);

// A GIF header of this logical screen and one frame of this size, with one
// tiny picture's data: enough for a reader to know the sizes.
QByteArray gifOfSizes(int screenWidth, int screenHeight, int frameWidth, int frameHeight)
{
    // A 16-bit field written low byte first: 8192 gives 0x00 then 0x20, 65535 gives two 0xFF
    // bytes; bits above the sixteenth are lost.
    auto word = [](int v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8)); };
    // The signature, then the logical screen's width and height.
    QByteArray out = "GIF89a" + word(screenWidth) + word(screenHeight) + QByteArray("\x80\x00\x00", 3);
    out += QByteArray("\x00\x00\x00\xff\xff\xff", 6);  // two colours
    // Image descriptor: separator, position 0,0, then the frame's own width and height, which may
    // exceed the screen's.
    out += ',' + word(0) + word(0) + word(frameWidth) + word(frameHeight) + QByteArray(1, '\0');
    out += QByteArray("\x02\x02\x44\x01\x00", 5);  // LZW: clear, a pixel, end
    // The trailer byte ends the stream after its one frame.
    return out + ';';
}

// Bytes for a file at the GIF's path that is no playable GIF; kGifWritten and kGifFifo fall to the
// empty default, the FIFO being made by the test itself.
QByteArray notGifBytes(int kind)
{
    switch (kind) {
    case kJpeg: {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // A magenta picture, a colour no Case expects, so if it were shown filledWith would fail.
        fixtures::solid(Qt::magenta).save(&buffer, "JPG");
        return jpeg;
    }
    case kText: return "not a picture\n";
    // A 16x16 frame in a 65535x65535 logical screen: the screen alone exceeds the limit the
    // HugeGif warning names.
    case kHugeScreen: return gifOfSizes(65535, 65535, 16, 16);
    // A 16x16 screen holding an 8192x4097 frame, 33562624 pixels against the 16777216 limit; the
    // frame's size is what the HugeFrameInASmallGif warning reports.
    case kHugeFrame: return gifOfSizes(16, 16, 8192, 4097);
    default: return {};
    }
}

// Encodes a solid picture as PNG in memory; kGamePng writes it at the .jpg path.
QByteArray pngOf(const QColor& colour)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    fixtures::solid(colour).save(&buffer, "PNG");
    return png;
}

// Lets googletest print a Case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// Parameterised by Case while keeping SceneTest's SetUp skip.
class ArtworkTest : public SceneTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ArtworkTest, PlaysGifOnceThenShowsChosenPicture)
{
    const Case& c = GetParam();
    fixtures::Sandbox box;
    // A relative argument has always named a path from the root.
    const QString gifFile = c.gif.startsWith('/') ? c.gif : '/' + c.gif;
    // Files go to the rooted path, e.g. "arcade/pacman.gif" to "/arcade/pacman.gif", while c.gif
    // reaches the scene as written. A FIFO is checked first, then other non-GIF bytes; a real GIF
    // is written only for kGifWritten with frames, so MissingGif leaves the path empty.
    if (c.notGif == kGifFifo)
        box.putFifo(gifFile);
    else if (c.notGif != kGifWritten)
        box.putBytes(gifFile, notGifBytes(c.notGif));
    else if (c.gifFrames > 0)
        box.putGif(gifFile, kGifColours.mid(0, c.gifFrames), c.loops);
    // An else-if chain: at most one kind of game still is written, and an empty artwork with no
    // flag writes none.
    if (c.stills & kGameDamaged)
        box.putBytes(c.artwork, kGarbage);
    else if (c.stills & kGameDirectory)
        box.putDirectory(c.artwork);
    else if (c.stills & kGameFifo)
        box.putFifo(c.artwork);
    else if (c.stills & kGamePng)
        box.putBytes(c.artwork, pngOf(kGameColour));
    else if (!c.artwork.isEmpty())
        box.putJpg(c.artwork, fixtures::solid(kGameColour));
    // Checked apart from the game flags, so both stills can be damaged at once.
    if (c.stills & kDefaultDamaged)
        box.putBytes(c.fallback, kGarbage);
    else if (!c.fallback.isEmpty())
        box.putJpg(c.fallback, fixtures::solid(kDefaultColour));

    marquee::Settings settings;
    settings.artDir = c.artDir;
    // Runs the scene with c.gif as its one argument and the case's art directory.
    SceneRun run({c.gif}, settings);
    ASSERT_TRUE(run.loaded());
    // Two instances, one per entry of kDocuments; the loop below checks each alike.
    ASSERT_EQ(run.instances(), 2);
    for (int i = 0; i < 2; ++i)
        run.window(i)->resize(kWindowSize);

    // Played, or found unplayable: the still, or nothing, loaded.
    const auto settled = [&](int i) {
        QQuickItem* image = run.image(i);
        // smooth is false while the GIF plays, as smoothWhilePlaying checks, and true after, so
        // with a status other than Loading it marks an instance that has finished.
        return image->smooth() && image->property("status").toInt() != 2;  // Loading
    };
    // Fails the test if waitUntil gives up before both instances settle.
    ASSERT_TRUE(run.waitUntil([&] { return settled(0) && settled(1); }));

    for (int i = 0; i < 2; ++i) {
        // Labels every failure below with the document of its instance.
        SCOPED_TRACE(kDocuments[i].toStdString());
        QQuickItem* image = run.image(i);
        const PlayRecorder& played = run.recorder(i);
        EXPECT_EQ(run.logLines(kDocuments[i]), c.log);
        EXPECT_EQ(run.window(i)->property("theImage").toString(), c.chosen);
        // Only a multi-frame GIF is checked frame by frame: with three frames the recorder must
        // hold 0, 1, 2 once each and stop on frame 2 of 3 with the GIF still the source, even when
        // the GIF asks to loop.
        if (c.gifFrames > 1) {
            QVector<int> all;
            for (int f = 0; f < c.gifFrames; ++f)
                all << f;
            EXPECT_EQ(played.frames, all);
            EXPECT_EQ(played.frameCountAtStop, c.gifFrames);
            EXPECT_EQ(played.frameAtStop, c.gifFrames - 1);
            EXPECT_EQ(played.sourceAtStop.toLocalFile(), gifFile);
            EXPECT_FALSE(played.smoothWhilePlaying);
        }
        // Nothing written, or something that is not a GIF: no frame may be recorded. A one-frame
        // GIF falls under neither check.
        if (c.gifFrames == 0 || c.notGif != kGifWritten) {
            EXPECT_EQ(played.frames, QVector<int>());  // never played
        }
        // Whatever happened, each instance ends stopped and smooth, with the chosen still as its
        // source and its window filled with the expected colour.
        EXPECT_FALSE(image->property("playing").toBool());
        EXPECT_TRUE(image->smooth());
        EXPECT_EQ(image->property("source").toUrl().toLocalFile(), c.chosen);
        EXPECT_TRUE(filledWith(run.grab(i), c.shown));
    }
    // Said once for both windows, and nothing from Qt.
    EXPECT_EQ(run.warnings(), c.said.isEmpty() ? QStringList() : QStringList{"marqueeview: " + c.said});
}

// Game artwork and system default for the Mario cases under the default art directory.
const QString kMario = kArtDir + "nes-Mario.jpg";
const QString kNesDefault = kArtDir + "console/default-nes.jpg";
// A second art directory, given through settings.artDir by the ArtDir cases; its trailing slash
// lets file names be appended directly.
const QString kCabinet = QStringLiteral("/srv/cabinet/marquees/");

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Scene, ArtworkTest,
    ::testing::Values(
        Case{"GameArtwork", "/home/pi/roms/nes/Mario_(USA).gif", 3, true, kMario, kNesDefault,
             {kMario, kMario}, kMario, kGameColour},
        Case{"GifThatPlaysOnce", "/home/pi/roms/nes/Mario_(USA).gif", 3, false, kMario, "",
             {kMario, kMario}, kMario, kGameColour},
        Case{"SystemDefault", "/home/pi/roms/nes/Mario_(USA).gif", 3, true, "", kNesDefault,
             {kMario, kMario}, kNesDefault, kDefaultColour},
        Case{"NeitherPicture", "/home/pi/roms/nes/Mario_(USA).gif", 3, true, "", "",
             {kMario, kMario}, "", kNothing, kArtDir,
             "no still to show: neither " + kMario + " nor " + kNesDefault + " exists"},
        Case{"SingleFrameGif", "/roms/snes/Zelda.gif", 1, true, kArtDir + "snes-Zelda.jpg", "",
             {kArtDir + "snes-Zelda.jpg", kArtDir + "snes-Zelda.jpg"}, kArtDir + "snes-Zelda.jpg",
             kGameColour},
        Case{"UpperCaseExtension", "/data/arcade/PACMAN.GIF", 3, true,
             kArtDir + "arcade-PACMAN.GIF.jpg", kArtDir + "console/default-arcade.jpg",
             {kArtDir + "arcade-PACMAN.GIF.jpg"}, kArtDir + "arcade-PACMAN.GIF.jpg", kGameColour},
        Case{"MissingGif", "/roms/nes/Gone_(USA).gif", 0, true, kArtDir + "nes-Gone.jpg", "",
             {kArtDir + "nes-Gone.jpg"}, kArtDir + "nes-Gone.jpg", kGameColour, kArtDir,
             "/roms/nes/Gone_(USA).gif: no such file; showing the still instead"},
        Case{"JpegNamedGif", "/roms/nes/Gone_(USA).gif", 0, true, kArtDir + "nes-Gone.jpg", "",
             {kArtDir + "nes-Gone.jpg"}, kArtDir + "nes-Gone.jpg", kGameColour, kArtDir,
             "/roms/nes/Gone_(USA).gif: not a GIF; showing the still instead", kJpeg},
        Case{"TextNamedGif", "/roms/nes/Gone_(USA).gif", 0, true, "", kNesDefault,
             {kArtDir + "nes-Gone.jpg"}, kNesDefault, kDefaultColour, kArtDir,
             "/roms/nes/Gone_(USA).gif: not a GIF; showing the still instead", kText},
        Case{"HugeGif", "/roms/nes/Gone_(USA).gif", 0, true, kArtDir + "nes-Gone.jpg", "",
             {kArtDir + "nes-Gone.jpg"}, kArtDir + "nes-Gone.jpg", kGameColour, kArtDir,
             "/roms/nes/Gone_(USA).gif: its pictures are 65535 x 65535 pixels, more than the 16777216 "
             "(4096 x 4096) marqueeview plays; showing the still instead", kHugeScreen},
        Case{"HugeFrameInASmallGif", "/roms/nes/Gone_(USA).gif", 0, true, kArtDir + "nes-Gone.jpg", "",
             {kArtDir + "nes-Gone.jpg"}, kArtDir + "nes-Gone.jpg", kGameColour, kArtDir,
             "/roms/nes/Gone_(USA).gif: its pictures are 8192 x 4097 pixels, more than the 16777216 "
             "(4096 x 4096) marqueeview plays; showing the still instead", kHugeFrame},
        Case{"FifoNamedGif", "/roms/nes/Gone_(USA).gif", 0, true, kArtDir + "nes-Gone.jpg", "",
             {kArtDir + "nes-Gone.jpg"}, kArtDir + "nes-Gone.jpg", kGameColour, kArtDir,
             "/roms/nes/Gone_(USA).gif: not a regular file; showing the still instead", kGifFifo},
        // A still that cannot be shown gives way to the system's default, as
        // a missing one does.
        Case{"DamagedGameArtwork", "/home/pi/roms/nes/Mario_(USA).gif", 3, true, kMario, kNesDefault,
             {kMario, kMario}, kNesDefault, kDefaultColour, kArtDir,
             kMario + ": not a picture (Unsupported image format); showing " + kNesDefault + " instead", 0,
             kGameDamaged},
        Case{"GameArtworkADirectory", "/home/pi/roms/nes/Mario_(USA).gif", 3, true, kMario, kNesDefault,
             {kMario, kMario}, kNesDefault, kDefaultColour, kArtDir,
             kMario + ": a directory, not a picture; showing " + kNesDefault + " instead", 0, kGameDirectory},
        Case{"GameArtworkAFifo", "/home/pi/roms/nes/Mario_(USA).gif", 3, true, kMario, kNesDefault,
             {kMario, kMario}, kNesDefault, kDefaultColour, kArtDir,
             kMario + ": not a regular file; showing " + kNesDefault + " instead", 0, kGameFifo},
        Case{"BothDamaged", "/home/pi/roms/nes/Mario_(USA).gif", 3, true, kMario, kNesDefault,
             {kMario, kMario}, "", kNothing, kArtDir,
             "no still to show: " + kMario + ": not a picture (Unsupported image format); " + kNesDefault +
                 ": not a picture (Unsupported image format)", 0, kGameDamaged | kDefaultDamaged},
        Case{"DamagedDefaultOnly", "/home/pi/roms/nes/Mario_(USA).gif", 3, true, "", kNesDefault,
             {kMario, kMario}, "", kNothing, kArtDir,
             "no still to show: " + kMario + ": no such file; " + kNesDefault +
                 ": not a picture (Unsupported image format)", 0, kDefaultDamaged},
        // What a picture is, is what it holds: a PNG named .jpg shows.
        Case{"PngNamedJpg", "/home/pi/roms/nes/Mario_(USA).gif", 3, true, kMario, kNesDefault,
             {kMario, kMario}, kMario, kGameColour, kArtDir, "", 0, kGamePng},
        Case{"UpperCaseFirstComponent", "/Data/arcade/pacman.gif", 3, true,
             kArtDir + "arcade-pacman.jpg", "", {kArtDir + "arcade-pacman.jpg", kArtDir + "arcade-pacman.jpg"},
             kArtDir + "arcade-pacman.jpg", kGameColour},
        Case{"HashInName", "/roms/arcade/Pac-Man #2.gif", 3, true, kArtDir + "arcade-Pac-Man #2.jpg",
             "", {kArtDir + "arcade-Pac-Man #2.jpg", kArtDir + "arcade-Pac-Man #2.jpg"},
             kArtDir + "arcade-Pac-Man #2.jpg", kGameColour},
        Case{"PercentAndQuestionMark", "/roms/50%25 Off?/Hits%41_(J).gif", 3, true,
             kArtDir + "50%25 Off?-Hits%41.jpg", kArtDir + "console/default-50%25 Off?.jpg",
             {kArtDir + "50%25 Off?-Hits%41.jpg", kArtDir + "50%25 Off?-Hits%41.jpg"},
             kArtDir + "50%25 Off?-Hits%41.jpg", kGameColour},
        Case{"DefaultWithHash", "/roms/#1 Hits/Tetris.gif", 3, true, "",
             kArtDir + "console/default-#1 Hits.jpg",
             {kArtDir + "#1 Hits-Tetris.jpg", kArtDir + "#1 Hits-Tetris.jpg"},
             kArtDir + "console/default-#1 Hits.jpg", kDefaultColour},
        Case{"NoSystemName", "/pacman.gif", 3, true, "", kArtDir + "console/default-.jpg",
             {kArtDir + "-pacman.jpg", kArtDir + "-pacman.jpg"}, kArtDir + "console/default-.jpg",
             kDefaultColour},
        Case{"SingleComponent", "pacman.gif", 3, true, "", kArtDir + "console/default-.jpg",
             {kArtDir + "-pacman.jpg", kArtDir + "-pacman.jpg"}, kArtDir + "console/default-.jpg",
             kDefaultColour},
        Case{"RelativePath", "arcade/pacman.gif", 3, true, kArtDir + "arcade-pacman.jpg", "",
             {kArtDir + "arcade-pacman.jpg", kArtDir + "arcade-pacman.jpg"},
             kArtDir + "arcade-pacman.jpg", kGameColour},
        Case{"ArtDirGameArtwork", "/home/kiosk/roms/nes/Mario_(USA).gif", 3, true, kCabinet + "nes-Mario.jpg",
             kCabinet + "console/default-nes.jpg", {kCabinet + "nes-Mario.jpg", kCabinet + "nes-Mario.jpg"},
             kCabinet + "nes-Mario.jpg", kGameColour, kCabinet},
        Case{"ArtDirSystemDefault", "/home/kiosk/roms/nes/Mario_(USA).gif", 3, true, kMario,
             kCabinet + "console/default-nes.jpg", {kCabinet + "nes-Mario.jpg", kCabinet + "nes-Mario.jpg"},
             kCabinet + "console/default-nes.jpg", kDefaultColour, kCabinet}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Without argument 1 the scene names no file at all.
TEST_F(SceneTest, WithoutArgumentLoadsNothing)
{
    // No argument, and settings left at their defaults.
    SceneRun run({});
    ASSERT_TRUE(run.loaded());
    // clang-format on
    ASSERT_EQ(run.instances(), 2);
    // One pass of the event loop; with nothing to load there is nothing to wait for.
    QCoreApplication::processEvents();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(run.logLines(kDocuments[i]), QStringList());
        // When no file is named, theImage holds "blank" rather than an empty path.
        EXPECT_EQ(run.window(i)->property("theImage").toString(), "blank");
        EXPECT_TRUE(run.image(i)->property("source").toUrl().isEmpty());
    }
    EXPECT_EQ(run.warnings(), QStringList());
}

}  // namespace
