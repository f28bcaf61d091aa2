#pragma once

#include "options.h"

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

// What one AnimatedImage did while its GIF played.
class PlayRecorder : public QObject {
    Q_OBJECT
public:
    explicit PlayRecorder(QQuickItem* image);

    QVector<int> frames;              // frames shown while playing, in order
    bool smoothWhilePlaying = false;  // smooth seen on while playing
    int frameAtStop = -1;             // current frame when playing turned off
    int frameCountAtStop = -1;
    QUrl sourceAtStop;

private slots:
    void frameChanged();
    void playingChanged();

private:
    void note();
    QQuickItem* image_;
};

// One message the process logged.
struct Message {
    QtMsgType type;
    QString file;  // document it came from: "qrc:/main.qml" or "qrc:main.qml"
    QString text;
};

namespace marquee {
class Scene;
}

// The embedded scene, loaded as the launcher loads it, for a command line of
// "marqueeview" + args (the launcher's options already taken out into
// settings), headless.
class SceneRun {
public:
    explicit SceneRun(const QStringList& args, const marquee::Settings& settings = {});
    ~SceneRun();

    bool loaded() const;
    int instances() const;
    QQuickWindow* window(int i) const;
    QQuickItem* image(int i) const;
    PlayRecorder& recorder(int i) { return *recorders_[size_t(i)]; }

    // Console log lines of the instance loaded from this document.
    QStringList logLines(const QString& document) const;
    // Every warning and error the process logged.
    QStringList warnings() const;

    // Runs the event loop until done() holds or a generous deadline passes.
    bool waitUntil(const std::function<bool()>& done);
    // What the window shows now.
    QImage grab(int i);

private:
    int argc_;
    std::vector<QByteArray> args_;
    std::vector<char*> argv_;
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::unique_ptr<marquee::Scene> scene_;
    std::vector<std::unique_ptr<PlayRecorder>> recorders_;
    QtMessageHandler previous_;
};

// The documents of the two instances, in load order.
inline const QStringList kDocuments{QStringLiteral("qrc:/main.qml"), QStringLiteral("qrc:main.qml")};
