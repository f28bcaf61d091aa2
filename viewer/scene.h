#pragma once

class QQmlApplicationEngine;

namespace marquee {

// Lets the scene's XMLHttpRequest read local files, quietly. Must run before
// the first QML engine is created.
void allowLocalFileRead();

// Loads the embedded scene twice; each load makes one instance with its own
// window. False when no instance was created.
bool loadScene(QQmlApplicationEngine& engine);

}  // namespace marquee
