// build/bin/marqueeview itself: exit statuses, and a run in a real X server.
#include "file_names.h"
#include "fixtures.h"
#include "qt_printers.h"
#include "screen_check.h"
#include "xscreen.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QThread>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

using fixtures::kArtDir;

namespace {

const QString kViewer = QStringLiteral(MARQUEEVIEW);
const QString kOutputDir = QStringLiteral(TEST_OUTPUT_DIR);

bool enterRoot(QString* why)
{
    return fixtures::enterPrivateRoot({QFileInfo(kViewer).path(), kOutputDir}, why);
}

// Polls cond until it holds or a generous deadline passes.
bool eventually(const std::function<bool()>& cond) { return pollUntil(cond, 30000); }

QProcessEnvironment headless()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    return env;
}

struct Finished {
    int status;
    QString output;
    QString errors;
};

Finished runToEnd(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(kViewer, args);
    if (!viewer.waitForFinished(60000)) {
        viewer.kill();
        viewer.waitForFinished();
        return {-1000, {}, "did not finish"};
    }
    // A crash (Qt's abort) is no status of the program's own.
    return {viewer.exitStatus() == QProcess::CrashExit ? -1 : viewer.exitCode(),
            QString::fromLocal8Bit(viewer.readAllStandardOutput()),
            QString::fromLocal8Bit(viewer.readAllStandardError())};
}

const QString kUsageLine = QStringLiteral("usage: marqueeview [OPTIONS] [--] PATH-TO-GIF\n");

struct UsageCase {
    const char* name;
    QStringList args;
    QString why;  // the line before the usage line; empty: none
};

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

// No path once Qt and the launcher have taken their options, or a bad
// option: the reason, a usage line and status 2, before any scene loads.
// No display is needed for that: Qt's platform is not started.
TEST_P(UsageTest, ExitsWithStatus2)
{
    const UsageCase& c = GetParam();
    QProcessEnvironment env = headless();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    const Finished run = runToEnd(c.args, env);
    EXPECT_EQ(run.status, 2);
    const QString expected = (c.why.isEmpty() ? QString() : "marqueeview: " + c.why + "\n") + kUsageLine;
    EXPECT_TRUE(run.errors.endsWith(expected)) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains("qml")) << run.errors.toStdString();
    EXPECT_EQ(run.output, QString());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Viewer, UsageTest,
    ::testing::Values(
        UsageCase{"NoArgument", {}, ""},
        UsageCase{"OnlyQtOptions", {"-platform", "offscreen"}, ""},
        UsageCase{"OnlyLauncherOptions", {"--fullscreen", "--screen", "0"}, ""},
        UsageCase{"GeometryWithoutValue", {"--geometry"}, "--geometry needs a value"},
        UsageCase{"GeometryWithoutPlace", {"--geometry", "640x480", "/roms/a.gif"},
                  "--geometry \"640x480\": not WxH+X+Y (W and H 1 to 32767, X and Y -32768 to 32767, such as 1280x390+0+0)"},
        UsageCase{"GeometryOfNoSize", {"--geometry=0x480+0+0", "/roms/a.gif"},
                  "--geometry \"0x480+0+0\": not WxH+X+Y (W and H 1 to 32767, X and Y -32768 to 32767, such as 1280x390+0+0)"},
        UsageCase{"GeometryFromTheRight", {"--geometry", "640x480-0+0", "/roms/a.gif"},
                  "--geometry \"640x480-0+0\": not WxH+X+Y (W and H 1 to 32767, X and Y -32768 to 32767, such as 1280x390+0+0)"},
        UsageCase{"ScreenNameWithBlank", {"--screen", "HDMI 1", "/roms/a.gif"},
                  "--screen \"HDMI 1\": not a screen number (0, 1, ...) or name (HDMI-1, ...)"},
        UsageCase{"ScreenNegative", {"--screen=-1", "/roms/a.gif"},
                  "--screen \"-1\": not a screen number (0, 1, ...) or name (HDMI-1, ...)"},
        UsageCase{"ScreenNotThere", {"-platform", "offscreen", "--screen", "1", "/roms/a.gif"},
                  "--screen 1: there is 1 screen (0 to 0)"},
        UsageCase{"ScreenNameNotThere", {"-platform", "offscreen", "--screen", "HDMI-2", "/roms/a.gif"},
                  "--screen \"HDMI-2\": no screen of that name (the screens: 0 \"\")"},
        UsageCase{"UnknownOption", {"--bogus", "/roms/a.gif"},
                  "unknown option --bogus (a GIF path that begins with \"-\" goes after \"--\")"},
        UsageCase{"UnknownOptionAfterThePath", {"/roms/a.gif", "--bogus"},
                  "unknown option --bogus (a GIF path that begins with \"-\" goes after \"--\")"},
        UsageCase{"SecondPath", {"/roms/a.gif", "--fullscreen", "/roms/b.gif"},
                  "more than one GIF path: \"/roms/a.gif\" and \"/roms/b.gif\""},
        UsageCase{"SecondPathAfterDoubleDash", {"--", "/roms/a.gif", "-platform"},
                  "more than one GIF path: \"/roms/a.gif\" and \"-platform\""},
        UsageCase{"ValueMissingAfterThePath", {"/roms/a.gif", "--screen"}, "--screen needs a value"},
        UsageCase{"UnknownOptionAlone", {"--bogus"},
                  "unknown option --bogus (a GIF path that begins with \"-\" goes after \"--\")"},
        UsageCase{"UnknownSingleDash", {"-bogus.gif"},
                  "unknown option -bogus.gif (a GIF path that begins with \"-\" goes after \"--\")"},
        UsageCase{"HelpWithValue", {"--help=x"}, "--help takes no value"},
        UsageCase{"VersionWithValue", {"--version=1"}, "--version takes no value"},
        UsageCase{"LoneDoubleDash", {"--"}, ""},
        UsageCase{"OptionsThenDoubleDash", {"--fullscreen", "--"}, ""},
        UsageCase{"ArtDirMissing", {"--art-dir", "/no/such/dir", "/roms/a.gif"},
                  "--art-dir \"/no/such/dir\": not a directory"},
        UsageCase{"ArtDirAFile", {"--art-dir", "/etc/passwd", "/roms/a.gif"},
                  "--art-dir \"/etc/passwd\": not a directory"},
        UsageCase{"ArtDirEmpty", {"--art-dir=", "/roms/a.gif"}, "--art-dir: empty"},
        UsageCase{"FullScreenWithValue", {"--fullscreen=yes", "/roms/a.gif"}, "--fullscreen takes no value"},
        UsageCase{"FullScreenAndGeometry", {"--fullscreen", "--geometry", "10x10+0+0", "/roms/a.gif"},
                  "--fullscreen and --geometry exclude each other"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct InfoCase {
    const char* name;
    QStringList args;
    QStringList shown;  // what standard output holds
};

class InfoTest : public ::testing::TestWithParam<InfoCase> {};

// --help and --version are answered before Qt starts: no display is needed.
TEST_P(InfoTest, PrintsAndExitsWith0)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    const Finished run = runToEnd(GetParam().args, env);
    EXPECT_EQ(run.status, 0) << run.errors.toStdString();
    for (const QString& text : GetParam().shown)
        EXPECT_TRUE(run.output.contains(text)) << text.toStdString() << " not in:\n"
                                               << run.output.toStdString();
    EXPECT_EQ(run.errors, QString());
}

const QStringList kHelpLines{
    kUsageLine,           "  --fullscreen ",  "  --geometry WxH+X+Y ",
    "  --screen N|NAME ", "  --art-dir DIR ", "(default /home/pi/vondrelix/lcdmarquees/)",
    "  --help ",          "  --version "};

INSTANTIATE_TEST_SUITE_P(
    Viewer, InfoTest,
    ::testing::Values(InfoCase{"Help", {"--help"}, kHelpLines},
                      InfoCase{"HelpAfterQtOptions", {"-platform", "xcb", "--help"}, kHelpLines},
                      InfoCase{"HelpBeforeThePath", {"--fullscreen", "--help", "/roms/a.gif"}, kHelpLines},
                      InfoCase{"Version", {"--version"}, {"marqueeview " MARQUEE_VERSION "\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The scene needs all of its QML modules; without one nothing loads.
TEST(Viewer, ExitsWith255WhenTheSceneCannotLoad)
{
    QString why;
    if (!enterRoot(&why))
        GTEST_SKIP() << "needs a root and a network of its own: " << why.toStdString();
    const QString module = QLibraryInfo::location(QLibraryInfo::Qml2ImportsPath) + "/Qt/labs/platform";
    ASSERT_TRUE(QFileInfo(module).isDir()) << module.toStdString();
    fixtures::Hidden hidden(module);
    ASSERT_TRUE(hidden.done());

    const Finished run = runToEnd({"/roms/nes/Mario.gif"}, headless());
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(run.errors.contains("module \"Qt.labs.platform\" is not installed"))
        << run.errors.toStdString();
}

struct NoDisplayCase {
    const char* name;
    QStringList options;      // before the GIF path
    QStringList environment;  // NAME=VALUE, besides no DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM
    QString reason;           // what the line says in its brackets
};

std::ostream& operator<<(std::ostream& out, const NoDisplayCase& c) { return out << c.name; }

class NoDisplayTest : public ::testing::TestWithParam<NoDisplayCase> {};

// No display to open, whichever way the platform is named: one line of the
// viewer's own with the platform's reason, status 1, where Qt aborts with
// advice to reinstall. In a network of the test's own, no server can be on
// the displays named.
TEST_P(NoDisplayTest, SaysSoInOneLine)
{
    const NoDisplayCase& c = GetParam();
    QString why;
    if (!enterRoot(&why))
        GTEST_SKIP() << "needs a root and a network of its own: " << why.toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    for (const QString& setting : c.environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    const Finished run = runToEnd(c.options + QStringList{"/roms/nes/Mario.gif"}, env);
    EXPECT_EQ(run.status, 1) << run.errors.toStdString();
    EXPECT_EQ(run.errors, "marqueeview: no display could be opened (" + c.reason + ")\n");
    EXPECT_EQ(run.output, QString());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Viewer, NoDisplayTest,
    ::testing::Values(
        NoDisplayCase{"NoDisplayNamed", {}, {}, "xcb: could not connect to display"},
        NoDisplayCase{"NoServerOnTheDisplay", {}, {"DISPLAY=:99"}, "xcb: could not connect to display :99"},
        NoDisplayCase{"PlatformOption", {"-platform", "xcb"}, {"DISPLAY=:99"},
                      "xcb: could not connect to display :99"},
        NoDisplayCase{"PlatformVariable", {"--fullscreen"}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=:98"},
                      "xcb: could not connect to display :98"},
        NoDisplayCase{"DisplayOption", {"-platform", "xcb", "-display", ":97"}, {"DISPLAY=:0"},
                      "xcb: could not connect to display :97"},
        NoDisplayCase{"UnknownPlatform", {"-platform", "nosuch"}, {},
                      "Could not find the Qt platform plugin \"nosuch\" in \"\""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Where a picture of four colours, stretched over the box, should show them.
const QVector<QColor> kQuadrants{QColor(255, 255, 0), QColor(0, 255, 255), QColor(255, 0, 255),
                                 QColor(255, 128, 0)};

// Empty when the picture fills the box; else what is wrong.
std::string pictureFills(const QImage& shot, const WindowBox& box)
{
    const int marginX = box.width / 8, marginY = box.height / 8;
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x) {
            const QColor seen = shot.pixelColor(box.x + x, box.y + y);
            const bool right = 2 * x >= box.width, lower = 2 * y >= box.height;
            const bool inside =
                std::abs(2 * x - box.width) > 2 * marginX && std::abs(2 * y - box.height) > 2 * marginY;
            const bool black = fixtures::near(seen, Qt::black);
            if (black || (inside && !fixtures::near(seen, kQuadrants[int(right) + 2 * int(lower)])))
                return "window " + std::to_string(box.id) + " (" + std::to_string(box.width) + "x" +
                       std::to_string(box.height) + "): pixel " + std::to_string(x) + "," +
                       std::to_string(y) + " is " + seen.name().toStdString();
        }
    return {};
}

// Both windows show the picture on the screen; the screenshot is kept in the
// test's build directory for a look.
void expectFilled(XScreen& screen, const QString& shotName)
{
    std::string wrong;
    QImage shot;
    const bool filled = eventually([&] {
        shot = screen.screenshot();
        const std::vector<WindowBox> windows = screen.windows();
        if (windows.size() != 2) {
            wrong = std::to_string(windows.size()) + " windows";
            return false;
        }
        for (const WindowBox& box : windows)
            if (!(wrong = pictureFills(shot, box)).empty())
                return false;
        return true;
    });
    shot.save(kOutputDir + '/' + shotName);
    EXPECT_TRUE(filled) << wrong << "; see " << (kOutputDir + '/' + shotName).toStdString();
}

TEST(Viewer, PlaysThenFillsBothWindowsInXServer)
{
    QString why;
    if (!enterRoot(&why))
        GTEST_SKIP() << "needs a root and a network of its own: " << why.toStdString();
    fixtures::Sandbox box;
    const QString gif = "/Data/arcade/Pac-Man #2_(World).gif";
    const QString artwork = kArtDir + "arcade-Pac-Man #2.jpg";
    box.putGif(gif, {Qt::red, Qt::green, Qt::blue}, true);
    box.putJpg(artwork, fixtures::quadrants(kQuadrants));

    Xvfb server(640, 480);
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    XScreen screen(server.display());
    ASSERT_TRUE(screen.connected());

    QProcess viewer;
    QProcessEnvironment env = onDisplay(server);
    viewer.setProcessEnvironment(env);
    viewer.start(kViewer, {gif});
    ASSERT_TRUE(viewer.waitForStarted());

    // Each instance logs the artwork name at start and again at the switch.
    QString errors;
    const bool switched = eventually([&] {
        viewer.waitForReadyRead(50);
        errors += QString::fromLocal8Bit(viewer.readAllStandardError());
        return errors.count("qml: ") >= 4 || viewer.state() != QProcess::Running;
    });
    EXPECT_TRUE(switched) << errors.toStdString();
    QStringList logged;
    for (const QString& line : errors.split('\n'))
        if (line.startsWith("qml: "))
            logged << line;
    const QString line = "qml: " + artwork;
    EXPECT_EQ(logged, QStringList({line, line, line, line})) << errors.toStdString();
    // A GIF and a still it can show: nothing to say of its own.
    EXPECT_FALSE(errors.contains("marqueeview: ")) << errors.toStdString();
    ASSERT_EQ(viewer.state(), QProcess::Running) << errors.toStdString();

    // The windows open where the platform put them, one over the other.
    // Untouched first (a window moved or restacked is told its geometry
    // again): what each of them shows.
    std::vector<WindowBox> windows;
    ASSERT_TRUE(eventually([&] { return (windows = screen.windows()).size() == 2; }));
    for (int i : {0, 1}) {
        const WindowBox window = windows[size_t(i)];
        QImage shown;
        std::string wrong;
        const bool filled = eventually([&] {
            shown = screen.contents(window);
            wrong = pictureFills(shown, {window.id, 0, 0, window.width, window.height});
            return wrong.empty();
        });
        const QString name = kOutputDir + QString("/marqueeview-window-%1.png").arg(i);
        shown.save(name);
        EXPECT_TRUE(filled) << wrong << "; see " << name.toStdString();
    }

    // Side by side, each keeping the size it was given.
    screen.moveResize(windows[0].id, 16, 16, windows[0].width, windows[0].height);
    screen.moveResize(windows[1].id, 32 + windows[0].width, 16, windows[1].width, windows[1].height);
    expectFilled(screen, "marqueeview-placed.png");

    // Sizes set from outside: the picture follows.
    screen.moveResize(windows[0].id, 16, 16, 300, 150);
    screen.moveResize(windows[1].id, 332, 16, 120, 240);
    expectFilled(screen, "marqueeview-resized.png");

    viewer.terminate();
    viewer.waitForFinished(10000);
}

// --- What a person sees: the screen itself --------------------------------

const QColor kGifColour(Qt::red);
const QColor kStillColour(Qt::yellow);

enum class Wm { None, Openbox, Matchbox };

enum class Expect {
    AnyPlace,     // wherever the platform or the window manager puts them
    Apart,        // both windows at least partly in sight
    WholeScreen,  // each window covers its whole screen
    Geometry,     // each window exactly at ScreenCase::geometry
};

struct ScreenCase {
    const char* name;
    Wm wm;
    const char* backend;  // QT_QUICK_BACKEND; "" for the OpenGL renderer
    QStringList options;
    QString artDir;              // where the still is put
    std::vector<QSize> screens;  // the X server's screens
    int onScreen;                // the one the windows should show on
    Expect expect;
    QRect geometry;
    QStringList after = {};  // options after the GIF path
};

std::ostream& operator<<(std::ostream& out, const ScreenCase& c) { return out << c.name; }

class ScreenTest : public ::testing::TestWithParam<ScreenCase> {};

// The root window's pixels, no window redirected: the GIF's colour, then the
// still's, over each window's part of the screen, wherever they were put.
TEST_P(ScreenTest, ShowsGifThenStillOnScreen)
{
    const ScreenCase& c = GetParam();
    QString why;
    if (!enterRoot(&why))
        GTEST_SKIP() << "needs a root and a network of its own: " << why.toStdString();
    fixtures::Sandbox box;
    const QString gif = "/home/pi/roms/nes/Mario_(USA).gif";
    // The GIF's colour for 5 s, then its last frame, where the scene switches.
    box.putGif(gif, {kGifColour, kGifColour}, false, 500);
    box.putJpg(c.artDir + "nes-Mario.jpg", fixtures::solid(kStillColour));

    Xvfb server(c.screens);
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    XScreen screen(server.display(), XScreen::AsIs);
    ASSERT_TRUE(screen.connected());
    QProcessEnvironment env = onDisplay(server);

    ChildProcess wm;
    if (c.wm != Wm::None) {
        wm.setProcessEnvironment(env);
        wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm.start(QString(c.wm == Wm::Openbox ? "openbox" : "matchbox-window-manager"), QStringList());
        ASSERT_TRUE(wm.waitForStarted()) << wm.errorString().toStdString();
        ASSERT_TRUE(eventually([&] { return screen.windowManagerReady(); }));
    }

    if (*c.backend)
        env.insert("QT_QUICK_BACKEND", c.backend);
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(kViewer, c.options + QStringList{gif} + c.after);
    ASSERT_TRUE(viewer.waitForStarted());

    const QString shotName = kOutputDir + "/screen-" + c.name + ".png";
    ScreenLook look;
    const auto ended = [&] { return viewer.state() != QProcess::Running; };
    const std::string wrong =
        waitForGif(screen, "marqueeview", c.onScreen, kGifColour, kStillColour, 30000, ended, &look);
    look.shot.save(shotName);
    // What the viewer and the window manager said, for a run that shows
    // nothing.
    auto said = [&] {
        viewer.waitForReadyRead(100);
        return "; viewer: " + viewer.readAllStandardError().toStdString() +
               (c.wm == Wm::None                  ? std::string()
                : wm.state() == QProcess::Running ? "; window manager running"
                                                  : "; window manager ended");
    };
    EXPECT_EQ(wrong, "") << "GIF; see " << shotName.toStdString() << said();
    const std::string still =
        waitForStill(screen, "marqueeview", c.onScreen, kStillColour, 30000, ended, &look);
    look.shot.save(shotName);
    EXPECT_EQ(still, "") << "still; see " << shotName.toStdString() << said();
    const std::vector<ShownWindow>& windows = look.windows;
    ASSERT_EQ(viewer.state(), QProcess::Running) << viewer.readAllStandardError().toStdString();

    const QRect whole(QPoint(0, 0), screen.size(c.onScreen));
    for (const ShownWindow& w : windows) {
        SCOPED_TRACE("window " + std::to_string(w.id));
        switch (c.expect) {
        case Expect::AnyPlace: break;
        case Expect::Apart: EXPECT_FALSE(w.visible.isEmpty()); break;
        case Expect::WholeScreen: EXPECT_EQ(w.geometry, whole); break;
        case Expect::Geometry: EXPECT_EQ(w.geometry, c.geometry); break;
        }
    }
    if (c.expect == Expect::WholeScreen) {
        QRegion seen;
        for (const ShownWindow& w : windows)
            seen += w.visible;
        EXPECT_EQ(seen, QRegion(whole));
    }

    viewer.terminate();
    viewer.waitForFinished(10000);
    if (c.wm != Wm::None) {
        wm.terminate();
        wm.waitForFinished(10000);
    }
}

const std::vector<QSize> kOneScreen{QSize(640, 480)};
const std::vector<QSize> kTwoScreens{QSize(640, 480), QSize(320, 240)};

// A window put on the screen late (a busy machine, a slow window manager)
// still shows the GIF first: it is played once it can be seen, not meanwhile.
TEST(ScreenHeldTest, PlaysGifOnceItsWindowIsOnScreen)
{
    QString why;
    if (!enterRoot(&why))
        GTEST_SKIP() << "needs a root and a network of its own: " << why.toStdString();
    fixtures::Sandbox box;
    const QString gif = "/home/pi/roms/nes/Mario_(USA).gif";
    // The GIF's colour for 1 s, then its last frame.
    box.putGif(gif, {kGifColour, kGifColour}, false, 100);
    box.putJpg(kArtDir + "nes-Mario.jpg", fixtures::solid(kStillColour));

    Xvfb server(kOneScreen);
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    XScreen screen(server.display(), XScreen::AsIs);
    ASSERT_TRUE(screen.connected());
    ASSERT_TRUE(screen.holdMaps());
    QProcessEnvironment env = onDisplay(server);
    env.insert("QT_QUICK_BACKEND", "software");
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(kViewer, {gif});
    ASSERT_TRUE(viewer.waitForStarted());

    const std::vector<unsigned long> held = screen.heldMaps(30000);
    ASSERT_FALSE(held.empty()) << viewer.readAllStandardError().toStdString();
    // Off the screen for three times the GIF's length: a GIF played
    // meanwhile would be over.
    QThread::msleep(3000);
    screen.mapHeld(held);

    const QString shotName = kOutputDir + "/screen-held.png";
    ScreenLook look;
    const auto ended = [&] { return viewer.state() != QProcess::Running; };
    const std::string gifSeen =
        waitForGif(screen, "marqueeview", 0, kGifColour, kStillColour, 30000, ended, &look);
    look.shot.save(shotName);
    EXPECT_EQ(gifSeen, "") << "GIF; see " << shotName.toStdString();
    const std::string still = waitForStill(screen, "marqueeview", 0, kStillColour, 30000, ended, &look);
    look.shot.save(shotName);
    EXPECT_EQ(still, "") << "still; see " << shotName.toStdString();
    viewer.terminate();
    viewer.waitForFinished(10000);
}

struct NameCase {
    const char* name;
    QString screen;  // --screen's value
    QString why;
};

class ScreenNameTest : public ::testing::TestWithParam<NameCase> {};

// By name, among an X server's screens: Xvfb names each of its screens
// "screen", as xrandr shows; a name no screen has, or one that two have, is
// refused with the names there are, by number.
TEST_P(ScreenNameTest, NamesTheScreensThereAre)
{
    // In a root of its own as the other screen tests: its server's socket
    // and keymap are then its alone, whatever other servers run beside it.
    QString why;
    if (!enterRoot(&why))
        GTEST_SKIP() << "needs a root and a network of its own: " << why.toStdString();
    Xvfb server(kTwoScreens);
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    const QProcessEnvironment env = onDisplay(server);
    const Finished run = runToEnd({"--screen", GetParam().screen, "/roms/nes/Mario.gif"}, env);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.errors.endsWith("marqueeview: " + GetParam().why + "\n" + kUsageLine))
        << run.errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, ScreenNameTest,
    ::testing::Values(
        NameCase{"Unknown", "HDMI-2",
                 "--screen \"HDMI-2\": no screen of that name (the screens: 0 \"screen\", 1 \"screen\")"},
        NameCase{"TwoOfThatName", "screen",
                 "--screen \"screen\": more than one screen has that name, give its number (the "
                 "screens: 0 \"screen\", 1 \"screen\")"}),
    [](const auto& info) { return std::string(info.param.name); });
const QString kCabinetArt = QStringLiteral("/srv/cabinet/marquees/");

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Viewer, ScreenTest,
    ::testing::Values(
        ScreenCase{"NoWindowManagerSoftware", Wm::None, "software", {}, kArtDir, kOneScreen, 0, Expect::AnyPlace, {}},
        ScreenCase{"NoWindowManagerOpenGL", Wm::None, "", {}, kArtDir, kOneScreen, 0, Expect::AnyPlace, {}},
        ScreenCase{"OpenboxSoftware", Wm::Openbox, "software", {}, kArtDir, kOneScreen, 0, Expect::Apart, {}},
        ScreenCase{"OpenboxOpenGL", Wm::Openbox, "", {}, kArtDir, kOneScreen, 0, Expect::Apart, {}},
        ScreenCase{"MatchboxSoftware", Wm::Matchbox, "software", {}, kArtDir, kOneScreen, 0, Expect::WholeScreen, {}},
        ScreenCase{"MatchboxOpenGL", Wm::Matchbox, "", {}, kArtDir, kOneScreen, 0, Expect::WholeScreen, {}},
        ScreenCase{"FullScreenSoftware", Wm::None, "software", {"--fullscreen"}, kArtDir, kOneScreen, 0,
                   Expect::WholeScreen, {}},
        ScreenCase{"FullScreenOpenGL", Wm::None, "", {"--fullscreen"}, kArtDir, kOneScreen, 0, Expect::WholeScreen, {}},
        ScreenCase{"FullScreenOpenbox", Wm::Openbox, "software", {"--fullscreen"}, kArtDir, kOneScreen, 0,
                   Expect::WholeScreen, {}},
        ScreenCase{"FullScreenMatchboxOpenGL", Wm::Matchbox, "", {"--fullscreen"}, kArtDir, kOneScreen, 0,
                   Expect::WholeScreen, {}},
        ScreenCase{"GeometrySoftware", Wm::None, "software", {"--geometry", "300x150+40+30"}, kArtDir, kOneScreen, 0,
                   Expect::Geometry, QRect(40, 30, 300, 150)},
        ScreenCase{"GeometryOpenboxOpenGL", Wm::Openbox, "", {"--geometry=300x150+40+30"}, kArtDir, kOneScreen, 0,
                   Expect::Geometry, QRect(40, 30, 300, 150)},
        ScreenCase{"ArtDirSoftware", Wm::None, "software", {"--art-dir", kCabinetArt}, kCabinetArt, kOneScreen, 0,
                   Expect::AnyPlace, {}},
        ScreenCase{"ArtDirOpenboxOpenGL", Wm::Openbox, "", {"--art-dir", "/srv/cabinet/marquees"}, kCabinetArt,
                   kOneScreen, 0, Expect::Apart, {}},
        ScreenCase{"ScreenByName", Wm::None, "software", {"--screen", "screen", "--fullscreen"}, kArtDir,
                   kOneScreen, 0, Expect::WholeScreen, {}},
        ScreenCase{"SecondScreenFullScreen", Wm::None, "software", {"--screen", "1", "--fullscreen"}, kArtDir,
                   kTwoScreens, 1, Expect::WholeScreen, {}},
        ScreenCase{"SecondScreenGeometryOpenGL", Wm::None, "", {"--screen", "1", "--geometry", "100x50+10+20"},
                   kArtDir, kTwoScreens, 1, Expect::Geometry, QRect(10, 20, 100, 50)},
        ScreenCase{"OptionsAfterThePath", Wm::None, "software", {"-platform", "xcb"}, kCabinetArt, kTwoScreens, 1,
                   Expect::Geometry, QRect(10, 20, 100, 50),
                   {"--screen", "1", "--art-dir", kCabinetArt, "--geometry=100x50+10+20"}}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });
// clang-format on

// --- Stills and names, on the screen ---------------------------------------

// A word for sh -c holding exactly these bytes, whatever they are: QProcess
// would write its arguments in the locale's encoding.
QString shellWord(const QByteArray& bytes)
{
    QString format;
    for (const char c : bytes) {
        const uchar b = uchar(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || strchr("/._-()", b))
            format += QChar(b);
        else
            format += QString::asprintf("\\%03o", b);
    }
    return "\"$(printf '" + format + "')\"";
}

enum class Still { None, Picture, Garbage };

struct StillCase {
    const char* name;
    const char* locale;              // LANG and LC_ALL
    QByteArray system, game;         // the GIF is /home/pi/roms/SYSTEM/GAME_(USA).gif
    QByteArray artDir;               // --art-dir; empty: the default
    Still gameStill, fallbackStill;  // the game's still and the system's default
    QColor shown;                    // what follows the GIF
    // The viewer's own lines, after "marqueeview: ", GAME and DEFAULT
    // standing for the two stills' paths.
    QByteArray said;
};

std::ostream& operator<<(std::ostream& out, const StillCase& c) { return out << c.name; }

class StillTest : public ::testing::TestWithParam<StillCase> {};

const QColor kGameColour(Qt::yellow);
const QColor kDefaultColour(Qt::cyan);

// The GIF's colour, then the still's (the game's, or where that cannot be
// shown the system's default) on the screen, and the lines that name them,
// byte for byte: names that are not UTF-8 are names all the same.
TEST_P(StillTest, ShowsTheStillThatCanBeShown)
{
    const StillCase& c = GetParam();
    QString why;
    if (!enterRoot(&why))
        GTEST_SKIP() << "needs a root and a network of its own: " << why.toStdString();
    using marquee::textOfName;
    fixtures::Sandbox box;
    const QByteArray gif = "/home/pi/roms/" + c.system + "/" + c.game + "_(USA).gif";
    const QByteArray dir = c.artDir.isEmpty() ? kArtDir.toUtf8() : c.artDir + "/";
    const QByteArray game = dir + c.system + "-" + c.game + ".jpg";
    const QByteArray fallback = dir + "console/default-" + c.system + ".jpg";
    // The GIF's colour for 5 s, then its last frame, where the scene switches.
    box.putGif(textOfName(gif), {kGifColour, kGifColour}, false, 500);
    const auto put = [&box](const QByteArray& path, Still still, const QColor& colour) {
        if (still == Still::Picture)
            box.putJpg(textOfName(path), fixtures::solid(colour));
        else if (still == Still::Garbage)  // the same bytes every run
            box.putBytes(textOfName(path), QByteArray(3000, '\x5a') + QByteArray::number(0x13579bdf, 16));
    };
    put(game, c.gameStill, kGameColour);
    put(fallback, c.fallbackStill, kDefaultColour);
    if (!c.artDir.isEmpty())
        box.putDirectory(textOfName(c.artDir + "/empty"));

    Xvfb server(640, 480);
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    XScreen screen(server.display(), XScreen::AsIs);
    ASSERT_TRUE(screen.connected());
    QProcessEnvironment env = onDisplay(server);
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("LANG", c.locale);
    env.insert("LC_ALL", c.locale);
    QString command = "exec \"$0\" " + shellWord(gif);
    if (!c.artDir.isEmpty())
        command += " --art-dir " + shellWord(c.artDir);
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start("/bin/sh", {"-c", command, kViewer});
    ASSERT_TRUE(viewer.waitForStarted());

    const QString shotName = kOutputDir + "/still-" + c.name + ".png";
    ScreenLook look;
    const auto ended = [&] { return viewer.state() != QProcess::Running; };
    // The windows are black before the GIF's first frame too.
    const QColor notBefore = c.shown == Qt::black ? kGameColour : c.shown;
    const std::string wrong =
        waitForGif(screen, "marqueeview", 0, kGifColour, notBefore, 30000, ended, &look);
    look.shot.save(shotName);
    EXPECT_EQ(wrong, "") << "GIF; see " << shotName.toStdString();
    const std::string still = waitForStill(screen, "marqueeview", 0, c.shown, 30000, ended, &look);
    look.shot.save(shotName);
    EXPECT_EQ(still, "") << "still; see " << shotName.toStdString();

    // Each window names the game's still at start and at the switch.
    const QByteArray logLine = "qml: " + game + "\n";
    QByteArray errors;
    eventually([&] {
        viewer.waitForReadyRead(50);
        errors += viewer.readAllStandardError();
        return errors.count(logLine) >= 4 || ended();
    });
    EXPECT_EQ(errors.count(logLine), 4) << errors.toStdString();
    QByteArray said = c.said;
    said.replace("GAME", game).replace("DEFAULT", fallback);
    QList<QByteArray> own;
    for (const QByteArray& line : errors.split('\n'))
        if (line.startsWith("marqueeview: "))
            own << line.mid(13);
    EXPECT_EQ(own, said.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{said}) << errors.toStdString();
    ASSERT_EQ(viewer.state(), QProcess::Running) << errors.toStdString();
    viewer.terminate();
    viewer.waitForFinished(10000);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Viewer, StillTest,
    ::testing::Values(
        StillCase{"GameStill", "C.UTF-8", "nes", "Mario", "", Still::Picture, Still::Picture, kGameColour, ""},
        StillCase{"DamagedStillGivesTheDefault", "C.UTF-8", "nes", "Mario", "", Still::Garbage, Still::Picture,
                  kDefaultColour, "GAME: not a picture (Unsupported image format); showing DEFAULT instead"},
        StillCase{"DamagedStillAndNoDefault", "C.UTF-8", "nes", "Mario", "", Still::Garbage, Still::None,
                  Qt::black, "no still to show: GAME: not a picture (Unsupported image format); DEFAULT: no such file"},
        StillCase{"NoStillAndADamagedDefault", "C.UTF-8", "nes", "Mario", "", Still::None, Still::Garbage,
                  Qt::black, "no still to show: GAME: no such file; DEFAULT: not a picture (Unsupported image format)"},
        StillCase{"Latin1Names", "C.UTF-8", "n\xe9s", "M\xe9rio", "", Still::Picture, Still::Picture, kGameColour, ""},
        StillCase{"Latin1NamesInTheCLocale", "C", "n\xe9s", "M\xe9rio", "", Still::Picture, Still::None, kGameColour,
                  ""},
        StillCase{"Utf8NamesInTheCLocale", "C", "n\xc3\xa9s", "M\xc3\xa9rio", "", Still::Picture, Still::None,
                  kGameColour, ""},
        StillCase{"Latin1DefaultPicture", "C.UTF-8", "\xc9" "checs", "Tour", "", Still::None, Still::Picture,
                  kDefaultColour, ""},
        StillCase{"DamagedLatin1Still", "C.UTF-8", "n\xe9s", "M\xe9rio", "", Still::Garbage, Still::Picture,
                  kDefaultColour, "GAME: not a picture (Unsupported image format); showing DEFAULT instead"},
        StillCase{"Latin1ArtDir", "C.UTF-8", "nes", "Mario", "/srv/m\xe4rquees", Still::Picture, Still::None,
                  kGameColour, ""}),
    [](const ::testing::TestParamInfo<StillCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
