#pragma once

#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace marquee {

// Where the artwork is looked for when --art-dir does not say.
inline const char kDefaultArtDir[] = "/home/pi/vondrelix/lcdmarquees/";

// Where the windows go. Nothing set: wherever the platform puts them.
struct Placement {
    bool fullScreen = false;
    std::optional<QRect> geometry;  // relative to the chosen screen
    int screen = -1;                // index into QGuiApplication::screens(); -1: not chosen
    QString screenName;             // else a screen by its name (QScreen::name(), as xrandr has it)
};

struct Settings {
    QString artDir = QString::fromLatin1(kDefaultArtDir);  // always ends with '/'
    Placement placement;
    QString gifPath;  // the game's GIF, as given
};

// The command line split into the launcher's options, the GIF path (in
// settings) and what Qt gets: the program name and Qt's own options. The
// path is kept from Qt, which would take one that begins with "-" for an
// option of its own. Arguments are names as file_names.h keeps them, so a
// path or directory that is not UTF-8 still names its file.
struct CommandLine {
    enum Action { Run, Help, Version, Usage };
    Action action = Run;
    QString error;  // for Usage: which option or value is wrong
    Settings settings;
    std::vector<char*> rest;  // argv without the launcher's options, null-terminated
    int restCount() const { return int(rest.size()) - 1; }
};

// Reads the launcher's options and Qt's own wherever they stand, before or
// after the GIF path. The path is the one argument that is neither (or
// follows "--", which ends the options); any other argument beginning with
// "-" is refused, and so are a second path and a command line without a
// path (Usage with an empty error). Needs no QCoreApplication.
CommandLine parseCommandLine(int argc, char** argv);

QString usageText();
QString versionText();

}  // namespace marquee
