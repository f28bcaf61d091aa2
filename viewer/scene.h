#pragma once

#include "options.h"

#include <QString>

#include <vector>

class QQmlEngine;
class QQuickWindow;
class QScreen;

namespace marquee {

// Lets the scene's XMLHttpRequest read local files, quietly. Must run before
// the first QML engine is created.
void allowLocalFileRead();

// The screen the placement names, or the primary one when it names none.
// Null, with the reason in *why, when there is no such screen.
QScreen* chosenScreen(const Placement& placement, QString* why);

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
    std::vector<QQuickWindow*> windows_;
};

}  // namespace marquee
