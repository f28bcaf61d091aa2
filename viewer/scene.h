#pragma once

#include "options.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

class QQmlEngine;
class QQuickWindow;
class QScreen;

namespace marquee {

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

// The files the scene looks at, by their names as file_names.h keeps them.
class Files : public QObject {
    Q_OBJECT
public:
    Files() = default;
    ~Files() override;
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    // What console.log is given for a name (messages.h).
    Q_INVOKABLE QString logged(const QString& name) const;
    // "" when the still picture at path can be shown; else why not.
    Q_INVOKABLE QString stillProblem(const QString& path) const;
    // The URL the scene's image loads the file at path from ("" for ""):
    // the file's own URL where Qt opens the name as these bytes, else one
    // of a descriptor open on it (/proc/self/fd/N): a name that is not
    // UTF-8, or not in the locale's encoding, Qt's file URLs cannot name.
    Q_INVOKABLE QUrl url(const QString& path);

private:
    QHash<QString, int> opened_;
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
    Files files_;
    std::vector<QQuickWindow*> windows_;
};

}  // namespace marquee
