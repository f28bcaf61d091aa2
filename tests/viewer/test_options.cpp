// The launcher's command line: its options taken out, Qt's and the GIF path
// left for Qt and the scene.
#include "file_names.h"
#include "options.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QStringList>

#include <optional>
#include <ostream>
#include <vector>

namespace {

using marquee::CommandLine;

// One row of the table below. The fields after rest have defaults, which are what a Run line
// yields when only "/a.gif" and no launcher option is given, so most rows set just name, args,
// action and rest.
struct ParseCase {
    const char* name;
    QStringList args;  // after the program name
    CommandLine::Action action;
    QStringList rest;  // after the program name, for Run: what Qt gets
    QString gif = QStringLiteral("/a.gif");
    // The art directory expected when no --art-dir is given.
    QString artDir = QString::fromLatin1(marquee::kDefaultArtDir);
    bool fullScreen = false;
    // nullopt means no --geometry was taken.
    std::optional<QRect> geometry = std::nullopt;
    // -1 means no screen number was taken. A later --screen replaces an earlier one of either
    // kind: NumberAfterName expects screen 2 with an empty screenName, and ScreenByName keeps -1
    // beside its name.
    int screen = -1;
    QString screenName = QString();
};

// Lets gtest print a failing row by its name alone, not by its QStringList fields.
std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.name; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// Builds argc and argv the way main receives them and checks how parseCommandLine sorts them into
// action, settings and what is left for Qt.
TEST_P(ParseTest, SplitsTheCommandLine)
{
    const ParseCase& c = GetParam();
    // ASSERT_TRUE stops the case if the working directory cannot be set, since ArtDirRelative
    // expects "usr/share" to resolve against "/" into "/usr/share/".
    ASSERT_TRUE(QDir::setCurrent("/"));  // for the relative --art-dir
    // storage owns the argument bytes and argv only points into them, so storage must not grow
    // after the pointers are taken, or they would dangle.
    std::vector<QByteArray> storage{"marqueeview"};
    for (const QString& a : c.args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    // argv ends with a null entry as main's does; argc, from storage.size(), does not count it.
    argv.push_back(nullptr);

    const CommandLine line = marquee::parseCommandLine(int(storage.size()), argv.data());
    // On a wrong action the parser's error text is printed, which names the argument it refused.
    EXPECT_EQ(line.action, c.action) << line.error.toStdString();
    if (c.action == CommandLine::Usage) {
        // Without a path, the usage alone.
        EXPECT_EQ(line.error.isEmpty(), c.rest == QStringList{"no path"}) << line.error.toStdString();
        return;
    }
    // Help and Version rows check only the action.
    if (c.action != CommandLine::Run)
        return;
    // rest is an argv for Qt: restCount() strings plus a terminating null, so its size is one more
    // than the count.
    ASSERT_EQ(line.restCount() + 1, int(line.rest.size()));
    EXPECT_EQ(line.rest.back(), nullptr);
    QStringList rest;
    // Starts at 1 because entry 0 is the program name, which is checked on its own below.
    for (int i = 1; i < line.restCount(); ++i)
        rest << QString::fromLocal8Bit(line.rest[size_t(i)]);
    EXPECT_EQ(QString::fromLocal8Bit(line.rest[0]), "marqueeview");
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(line.settings.gifPath, c.gif);
    EXPECT_EQ(line.settings.artDir, c.artDir);
    EXPECT_EQ(line.settings.placement.fullScreen, c.fullScreen);
    EXPECT_EQ(line.settings.placement.geometry, c.geometry);
    EXPECT_EQ(line.settings.placement.screen, c.screen);
    EXPECT_EQ(line.settings.placement.screenName, c.screenName);
}

// The default art directory as a QString, for rows that set fields after artDir.
const QString kDefaultDir = QString::fromLatin1(marquee::kDefaultArtDir);
const QStringList kNoPath{"no path"};  // for Usage: no line but the usage

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Viewer, ParseTest,
    ::testing::Values(
        ParseCase{"PathOnly", {"/roms/nes/Mario_(USA).gif"}, CommandLine::Run, {}, "/roms/nes/Mario_(USA).gif"},
        ParseCase{"Nothing", {}, CommandLine::Usage, kNoPath},
        ParseCase{"OnlyQtOptions", {"-platform", "offscreen", "-reverse"}, CommandLine::Usage, kNoPath},
        ParseCase{"QtOptionsKept", {"-platform", "xcb", "/a.gif"}, CommandLine::Run, {"-platform", "xcb"}},
        ParseCase{"QtOptionsAmongOurs",
                  {"-platform", "offscreen", "--fullscreen", "--platformtheme", "gtk3", "-reverse", "--screen", "1",
                   "-style=fusion", "/a.gif"},
                  CommandLine::Run, {"-platform", "offscreen", "--platformtheme", "gtk3", "-reverse", "-style=fusion"},
                  "/a.gif", kDefaultDir, true, std::nullopt, 1},
        ParseCase{"QtGeometryHasOneDash", {"-geometry", "10x10+0+0", "/a.gif"}, CommandLine::Run,
                  {"-geometry", "10x10+0+0"}},
        // After the path as before it: the launcher's options taken, Qt's
        // left to Qt.
        ParseCase{"OptionsAfterThePath", {"/a.gif", "--fullscreen", "--screen", "1"}, CommandLine::Run, {},
                  "/a.gif", kDefaultDir, true, std::nullopt, 1},
        ParseCase{"OptionsOnBothSides", {"--art-dir=/usr", "/a.gif", "-platform", "xcb", "--geometry=10x20+1+2"},
                  CommandLine::Run, {"-platform", "xcb"}, "/a.gif", "/usr/", false, QRect(1, 2, 10, 20)},
        ParseCase{"HelpAfterThePath", {"/a.gif", "--help"}, CommandLine::Help, {}},
        ParseCase{"UnknownOptionAfterThePath", {"/a.gif", "--bogus"}, CommandLine::Usage, {}},
        ParseCase{"SecondPath", {"/a.gif", "/b.gif"}, CommandLine::Usage, {}},
        ParseCase{"DoubleDashAfterThePath", {"/a.gif", "--"}, CommandLine::Run, {}},
        ParseCase{"SecondPathAfterDoubleDash", {"/a.gif", "--", "--fullscreen"}, CommandLine::Usage, {}},
        ParseCase{"Geometry", {"--geometry", "1280x390+0+10", "/a.gif"}, CommandLine::Run, {}, "/a.gif",
                  kDefaultDir, false, QRect(0, 10, 1280, 390)},
        ParseCase{"GeometryLeftOfThePrimary", {"--geometry=800x600+-800+0", "/a.gif"}, CommandLine::Run, {}, "/a.gif",
                  kDefaultDir, false, QRect(-800, 0, 800, 600)},
        ParseCase{"GeometryTooLarge", {"--geometry", "40000x10+0+0", "/a.gif"}, CommandLine::Usage, {}},
        ParseCase{"ScreenTooLarge", {"--screen", "99999", "/a.gif"}, CommandLine::Usage, {}},
        ParseCase{"LastScreenCounts", {"--screen", "1", "--screen=0", "/a.gif"}, CommandLine::Run, {}, "/a.gif",
                  kDefaultDir, false, std::nullopt, 0},
        ParseCase{"ScreenByName", {"--screen", "HDMI-2", "/a.gif"}, CommandLine::Run, {}, "/a.gif",
                  kDefaultDir, false, std::nullopt, -1, "HDMI-2"},
        ParseCase{"LastScreenNameCounts", {"--screen=DP-1", "--screen", "screen", "/a.gif"}, CommandLine::Run, {},
                  "/a.gif", kDefaultDir, false, std::nullopt, -1, "screen"},
        ParseCase{"NumberAfterName", {"--screen=DP-1", "--screen", "2", "/a.gif"}, CommandLine::Run, {},
                  "/a.gif", kDefaultDir, false, std::nullopt, 2},
        ParseCase{"ScreenNameWithBlank", {"--screen", "HDMI 1", "/a.gif"}, CommandLine::Usage, {}},
        ParseCase{"ScreenNameEmpty", {"--screen=", "/a.gif"}, CommandLine::Usage, {}},
        ParseCase{"ScreenNameDashed", {"--screen", "-1", "/a.gif"}, CommandLine::Usage, {}},
        ParseCase{"ScreenDigitsThenName", {"--screen", "1x", "/a.gif"}, CommandLine::Usage, {}},
        ParseCase{"ArtDirGetsItsSlash", {"--art-dir", "/usr/share", "/a.gif"}, CommandLine::Run, {}, "/a.gif",
                  "/usr/share/"},
        ParseCase{"ArtDirCleaned", {"--art-dir=/usr//share/../share/", "/a.gif"}, CommandLine::Run, {}, "/a.gif",
                  "/usr/share/"},
        ParseCase{"ArtDirRelative", {"--art-dir", "usr/share", "/a.gif"}, CommandLine::Run, {}, "/a.gif",
                  "/usr/share/"},
        ParseCase{"ArtDirRoot", {"--art-dir", "/", "/a.gif"}, CommandLine::Run, {}, "/a.gif", "/"},
        // A path that begins with "-" goes after "--"; before it, it would
        // be a mistyped option.
        ParseCase{"DashedPath", {"-x.gif"}, CommandLine::Usage, {}},
        ParseCase{"DashedPathAfterDoubleDash", {"--", "-x.gif"}, CommandLine::Run, {}, "-x.gif"},
        ParseCase{"OptionAfterDoubleDash", {"--fullscreen", "--", "--help"}, CommandLine::Run, {}, "--help",
                  kDefaultDir, true},
        // After "--" every argument is a path: a second one is refused.
        ParseCase{"QtOptionNameAfterDoubleDash", {"--", "-platform"}, CommandLine::Run, {}, "-platform"},
        ParseCase{"TwoPathsAfterDoubleDash", {"--", "-platform", "offscreen"}, CommandLine::Usage, {}},
        ParseCase{"LoneDoubleDash", {"--"}, CommandLine::Usage, kNoPath},
        ParseCase{"DashAloneIsAPath", {"-"}, CommandLine::Run, {}, "-"},
        ParseCase{"MistypedOption", {"--fulscreen", "/a.gif"}, CommandLine::Usage, {}},
        ParseCase{"UnknownOption", {"--bogus", "/a.gif"}, CommandLine::Usage, {}},
        ParseCase{"UnknownSingleDash", {"-bogus", "/a.gif"}, CommandLine::Usage, {}},
        ParseCase{"HelpWithValue", {"--help=x", "/a.gif"}, CommandLine::Usage, {}},
        ParseCase{"VersionWithValue", {"--version=1"}, CommandLine::Usage, {}},
        ParseCase{"FullScreenWithValue", {"--fullscreen=", "/a.gif"}, CommandLine::Usage, {}},
        ParseCase{"Help", {"--help"}, CommandLine::Help, {}},
        ParseCase{"HelpAfterOptions", {"-platform", "xcb", "--screen", "1", "--help", "/a.gif"}, CommandLine::Help, {}},
        ParseCase{"Version", {"--version", "/a.gif"}, CommandLine::Version, {}},
        ParseCase{"ValueMissing", {"--art-dir"}, CommandLine::Usage, {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });
// clang-format on

struct NameCase {
    // Also used as the gtest name of the instance.
    const char* name;
    QByteArray bytes;
    bool utf8;  // the bytes are UTF-8 text
};

// Prints only the row name, so gtest never prints a non-UTF-8 byte array as text.
std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.name; }

class FileNameTest : public ::testing::TestWithParam<NameCase> {};

// A name's bytes come back whatever they are; UTF-8 reads as its text,
// anything else keeps its bytes.
TEST_P(FileNameTest, KeepsTheBytes)
{
    const NameCase& c = GetParam();
    // textOfName and nameOfText must round-trip: the bytes come back equal for every row, valid
    // UTF-8 or not.
    const QString text = marquee::textOfName(c.bytes);
    EXPECT_EQ(marquee::nameOfText(text), c.bytes);
    // keepsRawBytes tells the two kinds apart: false for the Ascii and Utf8 rows, true for every
    // malformed or Latin-1 row.
    EXPECT_EQ(marquee::keepsRawBytes(text), !c.utf8);
    if (c.utf8) {
        EXPECT_EQ(text, QString::fromUtf8(c.bytes));
    }
    // The launcher reads its arguments so.
    QByteArray program("marqueeview"), path = "/roms/" + c.bytes + "/M_(J).gif";
    // argc is 2: the program name and the path, with the null entry after them.
    char* argv[] = {program.data(), path.data(), nullptr};
    const CommandLine line = marquee::parseCommandLine(2, argv);
    ASSERT_EQ(line.action, CommandLine::Run) << line.error.toStdString();
    // The parsed GIF path must give back the exact argument bytes, not a re-encoding of them.
    EXPECT_EQ(marquee::nameOfText(line.settings.gifPath), path);
    // The name inside the path reads as the same text textOfName gave for the bare bytes.
    EXPECT_EQ(line.settings.gifPath.split('/').at(2), text);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Viewer, FileNameTest,
    ::testing::Values(
        NameCase{"Ascii", "nes", true},
        NameCase{"Utf8", "Pok\xc3\xa9mon \xe2\x82\xac \xf0\x9f\x98\x80", true},
        NameCase{"Latin1", "Pok\xe9mon", false},
        NameCase{"LoneContinuation", "a\x80" "b", false},
        NameCase{"Overlong", "\xc0\xaf", false},
        NameCase{"EncodedSurrogate", "\xed\xb3\xa9", false},
        NameCase{"BeyondUnicode", "\xf4\x90\x80\x80", false},
        NameCase{"CutShort", "\xe2\x82", false},
        NameCase{"CutShortAtTheEnd", "x\xf0\x9f\x98", false},
        NameCase{"AllHighBytes", QByteArray("\x80\x81\xfe\xff", 4), false}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Viewer, HelpNamesEveryOption)
{
    // Each option must be named in the help with its value form, such as "--screen N|NAME".
    const QString help = marquee::usageText();
    for (const char* option :
         {"--fullscreen", "--geometry WxH+X+Y", "--screen N|NAME", "--art-dir DIR", "--help", "--version"})
        EXPECT_TRUE(help.contains(QString::fromLatin1("  ") + option + ' ')) << option;
    // The help opens with the same usage line the Usage exits print, newline included.
    EXPECT_TRUE(help.startsWith("usage: marqueeview [OPTIONS] [--] PATH-TO-GIF\n"));
}

}  // namespace
