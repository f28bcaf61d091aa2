#pragma once

#include "options.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class QQmlEngine;
class QQuickWindow;
class QScreen;

namespace marquee {

// Lets the scene's XMLHttpRequest read local files, quietly. Must run before
// the first QML engine is created.
void allowLocalFileRead();

// The screen the placement names (by number, or by a name one screen has),
// or the primary one when it names none. Null, with the reason in *why,
// when there is no such screen: for a name, the screens' names by number.
QScreen* chosenScreen(const Placement& placement, QString* why);

// What the scene tells the user on standard error, "marqueeview: LINE",
// each line once however many instances say it.
class Reporter : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void say(const QString& line);

private:
    QStringList said_;
};

// The embedded scene, loaded twice; each instance has its own window, placed
// as the settings say before it is first shown. The instances go with this.
class Scene {
public:
    Scene(QQmlEngine& engine, const Settings& settings);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // False when no instance was created.
    bool loaded() const { return !windows_.empty(); }
    // In load order.
    const std::vector<QQuickWindow*>& windows() const { return windows_; }

private:
    Reporter reporter_;
    std::vector<QQuickWindow*> windows_;
};

}  // namespace marquee
