// build/bin/marqueeview itself: exit statuses, and a run in a real X server.
#include "fixtures.h"
#include "qt_printers.h"
#include "xscreen.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QThread>

#include <functional>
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
bool eventually(const std::function<bool()>& cond)
{
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        if (clock.elapsed() > 30000)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QProcessEnvironment headless()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    return env;
}

struct Finished {
    int status;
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
        return {-1000, "did not finish"};
    }
    return {viewer.exitCode(), QString::fromLocal8Bit(viewer.readAllStandardError())};
}

struct UsageCase {
    const char* name;
    QStringList args;
};

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

// No path, once Qt has taken its own options: a usage line and status 2.
TEST_P(UsageTest, ExitsWithStatus2)
{
    QProcessEnvironment env = headless();
    if (!GetParam().args.isEmpty())
        env.remove("QT_QPA_PLATFORM");
    const Finished run = runToEnd(GetParam().args, env);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.errors.contains("usage: marqueeview PATH-TO-GIF\n")) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains("qml")) << run.errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Viewer, UsageTest,
                         ::testing::Values(UsageCase{"NoArgument", {}},
                                           UsageCase{"OnlyQtOptions", {"-platform", "offscreen"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The scene needs all of its QML modules; without one nothing loads.
TEST(Viewer, ExitsWith255WhenTheSceneCannotLoad)
{
    QString why;
    if (!enterRoot(&why))
        GTEST_SKIP() << "needs a private mount namespace: " << why.toStdString();
    const QString module = QLibraryInfo::location(QLibraryInfo::Qml2ImportsPath) + "/Qt/labs/platform";
    ASSERT_TRUE(QFileInfo(module).isDir()) << module.toStdString();
    fixtures::Hidden hidden(module);
    ASSERT_TRUE(hidden.done());

    const Finished run = runToEnd({"/roms/nes/Mario.gif"}, headless());
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(run.errors.contains("module \"Qt.labs.platform\" is not installed"))
        << run.errors.toStdString();
}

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
        GTEST_SKIP() << "needs a private mount namespace: " << why.toStdString();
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("QT_QUICK_BACKEND");
    env.insert("DISPLAY", server.display());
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
    EXPECT_FALSE(errors.contains("XMLHttpRequest")) << errors.toStdString();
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

}  // namespace
