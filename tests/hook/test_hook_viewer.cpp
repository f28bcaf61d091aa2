// The frontends' hook files start the real marqueeview in an X server: the
// GIF shows, then the still; the end hook takes the windows away. ledscroll
// is not on PATH here, and the log says so where it is to be started.
#include "fixtures.h"
#include "screen_check.h"
#include "xscreen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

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

// Polls cond until it holds or a generous deadline passes.
bool eventually(const std::function<bool()>& cond) { return pollUntil(cond, 60000); }

struct HookRun {
    int status;
    QString errors;
};

HookRun runHook(const QString& file, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess hook;
    hook.setProcessEnvironment(env);
    // runcommand runs its hooks with bash; the others run them as programs.
    if (file.startsWith("runcommand-"))
        hook.start("/bin/bash", QStringList{kHooks + "/" + file} + args);
    else
        hook.start(kHooks + "/" + file, args);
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

// A value as the log quotes it.
QString logQuoted(QString text) { return '"' + text.replace('\\', "\\\\").replace('"', "\\\"") + '"'; }

// Root keeps the hook's state in /run/marquee-hook: a /run of the test's
// own (the private root shows the machine's), made once.
bool privateRun(QString* why)
{
    static const int done = geteuid() != 0                                       ? 1
                            : mount("run", "/run", "tmpfs", 0, "mode=0755") == 0 ? 1
                                                                                 : -errno;
    if (done < 0)
        *why = QString("tmpfs on /run: ") + QString::fromLocal8Bit(strerror(-done));
    return done > 0;
}

struct HookCase {
    const char* name;
    QString rom;
    QString gif;      // where the hook should find the GIF
    QString artwork;  // the still the viewer should find for its GIF
    QString config;   // marquee-hook.conf; empty: none
    QString startHook, stopHook;
    // The frontend's arguments, ROM standing for the ROM's path.
    QStringList startArgs, stopArgs;
    int startStatus;     // 1 when ledscroll, not on PATH, is to be started
    QString viewerArgs;  // the options the log shows before the GIF
};

QStringList withRom(QStringList args, const QString& rom)
{
    for (QString& a : args)
        a.replace("ROM", rom);
    return args;
}

std::ostream& operator<<(std::ostream& out, const HookCase& c) { return out << c.name; }

class HookViewerTest : public ::testing::TestWithParam<HookCase> {};

TEST_P(HookViewerTest, HooksShowGifThenStillThenNothing)
{
    const HookCase& c = GetParam();
    QString why;
    if (!fixtures::enterPrivateRoot({QFileInfo(kHook).path(), QFileInfo(kViewer).path(), kHooks, kOutputDir},
                                    &why))
        GTEST_SKIP() << "needs a root and a network of its own: " << why.toStdString();
    ASSERT_TRUE(privateRun(&why)) << why.toStdString();
    fixtures::Sandbox box;
    const QString gif = c.gif;
    // The GIF's colour for 10 s, then its last frame, where the scene
    // switches: long enough for a viewer that comes up slowly on a busy
    // machine to be seen showing it.
    box.putGif(gif, {kGifColour, kGifColour}, false, 1000);
    box.putJpg(c.artwork, fixtures::solid(kStillColour));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(c.rom).path()));
    QFile rom(c.rom);
    ASSERT_TRUE(rom.open(QIODevice::WriteOnly));
    rom.close();

    // Only the hook and the viewer on PATH; a runtime directory of the
    // test's own, as a session gives one.
    const QString bin = QString("/tmp/hook-bin-") + c.name, runtime = QString("/tmp/hook-run-") + c.name;
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
    ASSERT_TRUE(QFile::link(kHook, bin + "/marquee-hook") && QFile::link(kViewer, bin + "/marqueeview"));
    const QString config = QString("/tmp/hook-conf-") + c.name;
    if (!c.config.isEmpty()) {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.config.toUtf8());
    }

    Xvfb server(640, 480);
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    XScreen screen(server.display(), XScreen::AsIs);
    ASSERT_TRUE(screen.connected());
    QProcessEnvironment env = onDisplay(server);
    env.remove("MARQUEE_HOOK_CONFIG");
    if (!c.config.isEmpty())
        env.insert("MARQUEE_HOOK_CONFIG", config);
    env.insert("PATH", bin);
    env.insert("HOME", "/home/pi");
    env.insert("XDG_RUNTIME_DIR", runtime);
    const QString stateDir = geteuid() == 0 ? QString("/run/marquee-hook") : runtime + "/marquee-hook";
    const QString log = stateDir + "/marquee-hook.log";

    const HookRun started = runHook(c.startHook, withRom(c.startArgs, c.rom), env);
    EXPECT_EQ(started.status, c.startStatus) << started.errors.toStdString();
    // Where the scroll is to start, the log says why it could not.
    EXPECT_EQ(readFile(log).contains("marquee-hook: ledscroll not found on PATH (" + bin + "): not started"),
              c.startStatus == 1)
        << readFile(log).toStdString();
    EXPECT_TRUE(readFile(log).contains("starting " + bin + "/marqueeview " + c.viewerArgs + logQuoted(gif)))
        << readFile(log).toStdString();

    const QString shotName = kOutputDir + "/hook-screen-" + c.name + ".png";
    ScreenLook look;
    const auto never = [] { return false; };
    // The hook has returned; the viewer comes up after it and plays the GIF.
    const std::string wrong =
        waitForGif(screen, "marqueeview", 0, kGifColour, kStillColour, 60000, never, &look);
    look.shot.save(shotName);
    EXPECT_EQ(wrong, "") << "GIF; see " << shotName.toStdString() << "; log:\n"
                         << readFile(log).toStdString();
    const std::string still = waitForStill(screen, "marqueeview", 0, kStillColour, 60000, never, &look);
    look.shot.save(shotName);
    EXPECT_EQ(still, "") << "still; see " << shotName.toStdString() << "; log:\n"
                         << readFile(log).toStdString();

    const QStringList state = readFile(stateDir + "/running").split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(state.size(), 1) << readFile(stateDir + "/running").toStdString();
    ASSERT_TRUE(state[0].startsWith("marqueeview "));
    const qint64 pid = state[0].split(' ')[1].toLongLong();
    EXPECT_FALSE(ended(pid));

    // The end hook returns once the viewer has ended; its windows go.
    const HookRun stopped = runHook(c.stopHook, withRom(c.stopArgs, c.rom), env);
    EXPECT_EQ(stopped.status, 0) << stopped.errors.toStdString();
    EXPECT_TRUE(ended(pid));
    if (!ended(pid))
        kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(eventually([&] { return screen.shownWindows("marqueeview").empty(); }));
    EXPECT_TRUE(readFile(stateDir + "/running").isEmpty());
}

const QStringList kRetroPieArgs{
    "nes", "lr-fceumm", "ROM",
    "/opt/retropie/emulators/retroarch/bin/retroarch -L fceumm_libretro.so \"ROM\""};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Roms, HookViewerTest,
    ::testing::Values(
        // RetroPie with nothing configured: the GIF beside the ROM, the
        // still in today's artwork directory.
        HookCase{"RetroPie", "/home/pi/RetroPie/roms/nes/Mario_(USA).nes",
                 "/home/pi/RetroPie/roms/nes/Mario_(USA).gif", "/home/pi/vondrelix/lcdmarquees/nes-Mario.jpg", "",
                 "runcommand-onstart.sh", "runcommand-onend.sh", kRetroPieArgs, kRetroPieArgs, 1, ""},
        // Quotes, an ampersand, brackets, a hash and non-ASCII letters reach
        // the viewer as they are.
        HookCase{"AwkwardName", QString::fromUtf8("/home/pi/RetroPie/roms/nes/It's \"Q\" & [b] #Ünï_(Europe) (Rev 1).nes"),
                 QString::fromUtf8("/home/pi/RetroPie/roms/nes/It's \"Q\" & [b] #Ünï_(Europe) (Rev 1).gif"),
                 QString::fromUtf8("/home/pi/vondrelix/lcdmarquees/nes-It's \"Q\" & [b] #Ünï.jpg"), "",
                 "runcommand-onstart.sh", "runcommand-onend.sh", kRetroPieArgs, kRetroPieArgs, 1, ""},
        // Batocera with the GIFs in a directory of their own and the
        // viewer's options configured; the scroll left out.
        HookCase{"BatoceraGifDir", "/userdata/roms/gba/SpaceTwins.gba", "/userdata/marquees/gba/SpaceTwins.gif",
                 "/userdata/stills/gba-SpaceTwins.jpg",
                 "scroll = no\ngif-dir = /userdata/marquees/\nviewer-options = --art-dir '/userdata/stills/'\n",
                 "batocera-marquee.sh", "batocera-marquee.sh", {"gameStart", "gba", "libretro", "mgba", "ROM"},
                 {"gameStop", "gba", "libretro", "mgba", "ROM"}, 0, "\"--art-dir\" \"/userdata/stills/\" "}),
    [](const ::testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
