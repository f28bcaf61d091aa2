// RetroPie's hook files with nothing configured start the real marqueeview
// in an X server: the GIF beside the ROM shows, then the still of today's
// artwork layout; the end hook takes the windows away. ledscroll is not on
// PATH here, and the log says so.
#include "fixtures.h"
#include "screen_check.h"
#include "xscreen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <signal.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

const QString kHook = QStringLiteral(MARQUEE_HOOK);
const QString kViewer = QStringLiteral(MARQUEEVIEW);
const QString kHooks = QStringLiteral(HOOK_FILES);
const QString kOutputDir = QStringLiteral(TEST_OUTPUT_DIR);
const QColor kGifColour(Qt::magenta);
const QColor kStillColour(Qt::cyan);

bool eventually(const std::function<bool()>& cond)
{
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        if (clock.elapsed() > 60000)
            return false;
        QThread::msleep(50);
    }
    return true;
}

struct HookRun {
    int status;
    QString errors;
};

HookRun runHook(const QString& file, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess hook;
    hook.setProcessEnvironment(env);
    // runcommand runs its hooks with bash.
    hook.start("/bin/bash", QStringList{kHooks + "/" + file} + args);
    if (!hook.waitForFinished(60000)) {
        hook.kill();
        hook.waitForFinished();
        return {-1000, "did not finish"};
    }
    return {hook.exitStatus() == QProcess::NormalExit ? hook.exitCode() : -1,
            QString::fromLocal8Bit(hook.readAllStandardError())};
}

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The process of the pid the hook's state names has ended (or is a zombie
// nobody has collected yet).
bool ended(qint64 pid)
{
    const QString stat = readFile(QString("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return true;
    const int close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

struct HookCase {
    const char* name;
    QString rom;       // as RetroPie passes it
    QString artwork;   // the still the viewer should find for its GIF
};

std::ostream& operator<<(std::ostream& out, const HookCase& c) { return out << c.name; }

class HookViewerTest : public ::testing::TestWithParam<HookCase> {};

TEST_P(HookViewerTest, RetroPieHooksShowGifThenStillThenNothing)
{
    const HookCase& c = GetParam();
    QString why;
    if (!fixtures::enterPrivateRoot({QFileInfo(kHook).path(), QFileInfo(kViewer).path(), kHooks, kOutputDir}, &why))
        GTEST_SKIP() << "needs a private mount namespace: " << why.toStdString();
    fixtures::Sandbox box;
    const QString gif = c.rom.left(c.rom.lastIndexOf('.')) + ".gif";
    // The GIF's colour for 3 s, then its last frame, where the scene switches.
    box.putGif(gif, {kGifColour, kGifColour}, false, 300);
    box.putJpg(c.artwork, fixtures::solid(kStillColour));
    QFile rom(c.rom);
    ASSERT_TRUE(rom.open(QIODevice::WriteOnly));
    rom.close();

    // Only the hook and the viewer on PATH; the state in a runtime
    // directory of the test's own; no configuration.
    const QString bin = QString("/tmp/hook-bin-") + c.name, runtime = QString("/tmp/hook-run-") + c.name;
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::link(kHook, bin + "/marquee-hook") && QFile::link(kViewer, bin + "/marqueeview"));

    Xvfb server(640, 480);
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    XScreen screen(server.display(), XScreen::AsIs);
    ASSERT_TRUE(screen.connected());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("QT_QUICK_BACKEND");
    env.remove("MARQUEE_HOOK_CONFIG");
    env.insert("DISPLAY", server.display());
    env.insert("PATH", bin);
    env.insert("HOME", "/home/pi");
    env.insert("XDG_RUNTIME_DIR", runtime);
    const QString log = runtime + "/marquee-hook/marquee-hook.log";
    const QStringList args{"nes", "lr-fceumm", c.rom,
                           "/opt/retropie/emulators/retroarch/bin/retroarch -L fceumm_libretro.so \"" + c.rom + "\""};

    const HookRun started = runHook("runcommand-onstart.sh", args, env);
    // The scroll could not start: status 1, and the log says why.
    EXPECT_EQ(started.status, 1) << started.errors.toStdString();
    EXPECT_TRUE(readFile(log).contains("marquee-hook: ledscroll not found on PATH (" + bin + "): not started"))
        << readFile(log).toStdString();
    EXPECT_TRUE(readFile(log).contains("starting " + bin + "/marqueeview \"" + gif + "\"")) << readFile(log).toStdString();

    const QString shotName = kOutputDir + "/hook-screen-" + c.name + ".png";
    std::vector<ShownWindow> windows;
    QImage shot;
    auto look = [&](const QColor& colour, std::string* wrong) {
        windows = screen.shownWindows("marqueeview");
        shot = screen.screenshot();
        *wrong = colourCovers(shot, windows, colour);
        return wrong->empty();
    };
    // The hook has returned; the viewer comes up after it and plays the GIF.
    std::string wrong, still;
    const bool gifShown =
        eventually([&] {
            return look(kGifColour, &wrong) || (look(kStillColour, &still) && (wrong = "the still came first", true));
        }) &&
        wrong.empty();
    shot.save(shotName);
    EXPECT_TRUE(gifShown) << "GIF: " << wrong << "; see " << shotName.toStdString() << "; log:\n"
                          << readFile(log).toStdString();
    const bool stillShown = eventually([&] { return look(kStillColour, &still); });
    shot.save(shotName);
    EXPECT_TRUE(stillShown) << "still: " << still << "; see " << shotName.toStdString() << "; log:\n"
                            << readFile(log).toStdString();

    const QStringList state = readFile(runtime + "/marquee-hook/running").split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(state.size(), 1) << readFile(runtime + "/marquee-hook/running").toStdString();
    ASSERT_TRUE(state[0].startsWith("marqueeview "));
    const qint64 pid = state[0].split(' ')[1].toLongLong();
    EXPECT_FALSE(ended(pid));

    // The end hook returns once the viewer has ended; its windows go.
    const HookRun stopped = runHook("runcommand-onend.sh", args, env);
    EXPECT_EQ(stopped.status, 0) << stopped.errors.toStdString();
    EXPECT_TRUE(ended(pid));
    if (!ended(pid))
        kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(eventually([&] { return screen.shownWindows("marqueeview").empty(); }));
    EXPECT_TRUE(readFile(runtime + "/marquee-hook/running").isEmpty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Roms, HookViewerTest,
    ::testing::Values(
        HookCase{"Plain", "/home/pi/RetroPie/roms/nes/Mario_(USA).nes",
                 "/home/pi/vondrelix/lcdmarquees/nes-Mario.jpg"},
        // Quotes, an ampersand, brackets, a hash and non-ASCII letters reach
        // the viewer as they are.
        HookCase{"AwkwardName", QString::fromUtf8("/home/pi/RetroPie/roms/nes/It's \"Q\" & [b] #Ünï_(Europe) (Rev 1).nes"),
                 QString::fromUtf8("/home/pi/vondrelix/lcdmarquees/nes-It's \"Q\" & [b] #Ünï.jpg")}),
    [](const ::testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
