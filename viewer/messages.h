// How the program's lines reach standard error. A line that names a file by
// bytes that are not UTF-8 (or not in the locale's encoding) is written as
// those bytes, so the name reads as the user gave it. And while Qt starts
// its windowing platform, Qt's lines are held: a display that cannot be
// opened ends the program with one line of ours and status 1, where Qt
// would abort (status 134) with advice to reinstall.
#pragma once

#include <QString>

namespace marquee {

// Installs the handler for Qt's messages; before anything logs.
void installMessageHandler();

// From here until platformStarted() Qt's lines are held. A fatal one
// meanwhile (no platform plugin could open its display: no X server, no
// Wayland compositor, an unknown -platform) ends the program at once with
// status 1 and "marqueeview: no display could be opened (REASON)", REASON in
// the platform's own words.
void platformStarting();
// The held lines go out as they would have.
void platformStarted();

// What the scene hands to console.log for a name: the name itself, or for
// one that keeps raw bytes (which console.log would turn into "?") a
// stand-in of valid text, which the handler writes as the name's bytes.
QString loggedAs(const QString& name);

// Writes "marqueeview: " + line, a name in it as its bytes.
void printLine(const QString& line);

}  // namespace marquee
