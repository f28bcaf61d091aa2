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
};

struct Settings {
    QString artDir = QString::fromLatin1(kDefaultArtDir);  // always ends with '/'
    Placement placement;
};

// The command line split into the launcher's options and what Qt and the
// scene get: the program name, Qt's own options and the GIF path onwards.
struct CommandLine {
    enum Action { Run, Help, Version, Usage };
    Action action = Run;
    QString error;  // for Usage: which option or value is wrong
    Settings settings;
    std::vector<char*> rest;  // argv without the launcher's options, null-terminated
    int restCount() const { return int(rest.size()) - 1; }
};

// Reads the launcher's options up to the GIF path, stepping over Qt's own
// options wherever they stand among them. Needs no QCoreApplication.
CommandLine parseCommandLine(int argc, char** argv);

QString usageText();
QString versionText();

}  // namespace marquee
