/*
 * Splits the command line into the program's own options, Qt's options and the one GIF path.
 * parseCommandLine walks argv once. Arguments that qtOptionSpan recognizes are passed on in
 * line.rest, with their values, for QApplication. The program's own options fill line.settings,
 * checked by parseGeometry, parseScreen and a stat of the art directory. The one argument left
 * over becomes gifPath. Every error returns a Usage line with rest cleared. usageText and
 * versionText give the fixed help and version texts.
 */
#include "options.h"

#include "file_names.h"

#include <QDir>
#include <QRegularExpression>

#include <sys/stat.h>

#include <iterator>

namespace marquee {
namespace {

// Qt's own options that take the next argument as their value. Qt accepts
// them with one dash or two; "-geometry" is the X11 one, ours has two.
const char* const kQtValueOptions[] = {"platform",        "platformpluginpath",
                                       "platformtheme",   "plugin",
                                       "qwindowgeometry", "qwindowicon",
                                       "qwindowtitle",    "session",
                                       "display",         "name",
                                       "title",           "visual",
                                       "ncols",           "style",
                                       "stylesheet"};
// These Qt options take no value.
const char* const kQtFlags[] = {"reverse", "widgetcount", "testability", "nograb", "dograb", "sync", "cmap"};

bool listed(const QString& name, const char* const* first, const char* const* last)
{
    for (const char* const* n = first; n != last; ++n)
        if (name == QLatin1String(*n))
            return true;
    return false;
}

// How many arguments a Qt option at argv[i] spans: 0 when it is not one.
int qtOptionSpan(const QString& arg)
{
    // "-" is a path and "--" ends the options, so neither counts as Qt's.
    if (!arg.startsWith('-') || arg == QLatin1String("-") || arg == QLatin1String("--"))
        return 0;
    // Only the one-dash form is Qt's. "--geometry" is in neither list, so it falls through and
    // parseCommandLine handles it as its own.
    if (arg == QLatin1String("-geometry"))
        return 2;
    // One dash or two is stripped. For example, "--platform=xcb" spans 1 argument and "-platform
    // xcb" spans 2.
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    const bool valueAttached = name.contains('=');
    name = name.section('=', 0, 0);
    if (name == QLatin1String("qmljsdebugger"))
        return valueAttached ? 1 : 0;
    if (listed(name, std::begin(kQtValueOptions), std::end(kQtValueOptions)))
        return valueAttached ? 1 : 2;
    // A flag written with "=value" is not passed to Qt, so it falls through to the unknown-option
    // error.
    if (!valueAttached && listed(name, std::begin(kQtFlags), std::end(kQtFlags)))
        return 1;
    return 0;
}

bool parseGeometry(const QString& text, QRect* out)
{
    // The form is W x H, then + X and + Y, where X and Y may carry a minus after the plus.
    // "1280x390+0+0" matches, and "1280x390-10+0" does not.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{1,5})x(\\d{1,5})\\+(-?\\d{1,5})\\+(-?\\d{1,5})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    // At most five digits each, so every value fits an int.
    const int w = m.captured(1).toInt(), h = m.captured(2).toInt();
    const int x = m.captured(3).toInt(), y = m.captured(4).toInt();
    // X11 keeps sizes and places in 16 bits.
    if (w < 1 || h < 1 || w > 32767 || h > 32767 || x < -32768 || x > 32767 || y < -32768 || y > 32767)
        return false;
    *out = QRect(x, y, w, h);
    return true;
}

// A number, or an output's name as Qt and xrandr give it ("HDMI-2"): no
// blank, no control character, not beginning with "-".
bool parseScreen(const QString& text, Placement* out)
{
    // A number of at most four digits selects by index.
    static const QRegularExpression number(QStringLiteral("^\\d{1,4}$"));
    static const QRegularExpression name(QStringLiteral("^[^-\\s\\p{Cc}][^\\s\\p{Cc}]{0,63}$"));
    if (number.match(text).hasMatch()) {
        out->screen = text.toInt();
        out->screenName.clear();
        return true;
    }
    // text must not be empty, because at(0) is read first, and the caller checks this. "1a" is
    // rejected because it begins like a number but is not one.
    if (text.at(0).isDigit() || !name.match(text).hasMatch())
        return false;
    // A screen of -1 marks selection by name.
    out->screen = -1;
    out->screenName = text;
    return true;
}

// Options of ours that take no value.
bool isFlag(const QString& name)
{
    return name == QLatin1String("--fullscreen") || name == QLatin1String("--help") ||
           name == QLatin1String("--version");
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv)
{
    CommandLine line;
    // argv[0] stays first in rest for QApplication.
    if (argc > 0)
        line.rest.push_back(argv[0]);
    auto usage = [&line](const QString& why) {
        line.action = CommandLine::Usage;
        line.error = why;
        line.rest.clear();
        return line;
    };

    // Options (ours and Qt's) wherever they stand before "--"; the one
    // argument that is neither is the GIF path.
    bool gifGiven = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        // Raw bytes in an argument are kept, so a non-UTF-8 path still names its file.
        const QString arg = textOfName(argv[i]);
        if (!optionsEnded) {
            if (const int span = qtOptionSpan(arg)) {
                // rest holds the argv pointers themselves, so Qt sees the original bytes. The copy
                // stops at argc when a value is missing.
                for (int k = 0; k < span && i + k < argc; ++k)
                    line.rest.push_back(argv[i + k]);
                i += span - 1;
                continue;
            }
            // This is checked after qtOptionSpan, which returns 0 for "--".
            if (arg == QLatin1String("--")) {
                optionsEnded = true;  // what follows is the path, whatever it begins with
                continue;
            }
        }
        const QString name = arg.section('=', 0, 0);
        // After "--", and for a bare "-", the argument is the path.
        const bool option = !optionsEnded && arg.startsWith('-') && arg != QLatin1String("-");
        if (!option) {
            if (gifGiven)
                return usage(QStringLiteral("more than one GIF path: \"%1\" and \"%2\"")
                                 .arg(line.settings.gifPath, arg));
            line.settings.gifPath = arg;
            gifGiven = true;
            continue;
        }
        // An attached value on a flag is refused; for example, "--help=x" gives "--help takes no
        // value".
        if (isFlag(name) && arg != name)
            return usage(name + QStringLiteral(" takes no value"));
        // Help and version return at once, and later arguments are not examined.
        if (arg == QLatin1String("--help")) {
            line.action = CommandLine::Help;
            return line;
        }
        if (arg == QLatin1String("--version")) {
            line.action = CommandLine::Version;
            return line;
        }
        if (name == QLatin1String("--fullscreen")) {
            line.settings.placement.fullScreen = true;
            continue;
        }
        // Options with a value: "--name VALUE" or "--name=VALUE".
        if (name != QLatin1String("--geometry") && name != QLatin1String("--screen") &&
            name != QLatin1String("--art-dir"))
            return usage(QStringLiteral("unknown option %1 (a GIF path that begins with \"-\" goes "
                                        "after \"--\")")
                             .arg(name));
        QString value;
        if (arg.contains('=')) {
            // Everything after the first '=' is the value, so "--art-dir=a=b" gives "a=b".
            value = arg.section('=', 1);
        } else if (i + 1 < argc) {
            // The next argument is the value even when it begins with "-".
            value = textOfName(argv[++i]);
        } else {
            return usage(name + QStringLiteral(" needs a value"));
        }
        if (name == QLatin1String("--geometry")) {
            QRect geometry;
            if (!parseGeometry(value, &geometry))
                return usage(QStringLiteral("--geometry \"%1\": not WxH+X+Y (W and H 1 to 32767, X and Y "
                                            "-32768 to 32767, such as 1280x390+0+0)")
                                 .arg(value));
            line.settings.placement.geometry = geometry;
        } else if (name == QLatin1String("--screen")) {
            // The empty check comes first because parseScreen reads the first character.
            if (value.isEmpty() || !parseScreen(value, &line.settings.placement))
                return usage(
                    QStringLiteral("--screen \"%1\": not a screen number (0, 1, ...) or name (HDMI-1, ...)")
                        .arg(value));
        } else {
            if (value.isEmpty())
                return usage(QStringLiteral("--art-dir: empty"));
            struct stat st;
            // The name's bytes are passed to stat, which follows symbolic links and resolves a
            // relative path from the working directory.
            if (stat(nameOfText(value).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                return usage(QStringLiteral("--art-dir \"%1\": not a directory").arg(value));
            // A relative directory is made absolute from the working directory and then cleaned.
            // The trailing '/' lets file names be appended directly.
            QString dir = QDir::cleanPath(value.startsWith('/') ? value : currentDirectory() + '/' + value);
            if (!dir.endsWith('/'))
                dir += '/';
            line.settings.artDir = dir;
        }
    }
    if (line.settings.placement.fullScreen && line.settings.placement.geometry)
        return usage(QStringLiteral("--fullscreen and --geometry exclude each other"));
    // A missing path gives Usage with no reason, and main then prints just the usage line.
    if (!gifGiven)
        return usage(QString());
    // rest ends with a null pointer, as argv does.
    line.rest.push_back(nullptr);
    return line;
}

QString usageText()
{
    // The default directory fills %1.
    return QStringLiteral(
               "usage: marqueeview [OPTIONS] [--] PATH-TO-GIF\n"
               "Plays the game's animated GIF once in two borderless windows, then shows\n"
               "the game's still artwork (DIR/SYSTEM-GAME.jpg, else DIR/console/default-SYSTEM.jpg).\n"
               "\n"
               "  --fullscreen        every window full-screen on its screen\n"
               "  --geometry WxH+X+Y  every window at that size and place (X and Y from the\n"
               "                      screen's top left corner)\n"
               "  --screen N|NAME     the screen (output) the windows open on, by number (0 is\n"
               "                      the primary) or by name as xrandr shows it (HDMI-1)\n"
               "  --art-dir DIR       the artwork directory (default %1)\n"
               "  --help              print this and exit\n"
               "  --version           print the version and exit\n"
               "\n"
               "Without --fullscreen or --geometry the platform places the windows.\n"
               "These and Qt's own options (-platform xcb, ...) may stand before or after\n"
               "PATH-TO-GIF, which goes after \"--\" when it begins with \"-\". A GIF it\n"
               "cannot play (not a GIF, or pictures over 4096 x 4096 pixels) is skipped for\n"
               "the still; a still it cannot show gives way to the system's default picture.\n")
        .arg(QLatin1String(kDefaultArtDir));
}

// MARQUEE_VERSION must expand to a string literal, since it is joined with the literals around it.
QString versionText() { return QStringLiteral("marqueeview " MARQUEE_VERSION "\n"); }

}  // namespace marquee
