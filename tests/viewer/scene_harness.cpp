/*
 * Loads the viewer's scene inside the test process on the offscreen platform and watches it.
 * SceneRun builds the application, engine and marquee::Scene from a made-up command line, and
 * attaches a PlayRecorder to each window's animated image. Every Qt message goes into one
 * file-level list, which logLines and warnings filter. PlayRecorder follows frame and playing
 * changes, recording the frames shown while playing and the state at the moment playing turns off.
 * waitUntil and grab drive the event loop so that tests can wait for state changes and painting.
 */
#include "scene_harness.h"

#include "scene.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPixmap>
#include <QScreen>
#include <QThread>

namespace {

// Shared by every SceneRun and cleared in each constructor, so it holds only the newest run's
// messages.
std::vector<Message> g_messages;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // A message with no source file is stored with an empty file, so logLines never matches it to
    // a document.
    g_messages.push_back({type, QString::fromUtf8(context.file ? context.file : ""), text});
}

}  // namespace

PlayRecorder::PlayRecorder(QQuickItem* image) : image_(image)
{
    connect(image, SIGNAL(frameChanged()), this, SLOT(frameChanged()));
    connect(image, SIGNAL(playingChanged()), this, SLOT(playingChanged()));
    // Records the current frame if the image is already playing when the recorder attaches.
    note();
}

void PlayRecorder::note()
{
    if (!image_->property("playing").toBool())
        return;
    const int frame = image_->property("currentFrame").toInt();
    // Repeated signals for the same frame are merged: two notes of frame 3 in a row leave a single
    // 3.
    if (frames.isEmpty() || frames.last() != frame)
        frames.append(frame);
    if (image_->smooth())
        smoothWhilePlaying = true;
}

void PlayRecorder::frameChanged() { note(); }

void PlayRecorder::playingChanged()
{
    // Only the first stop is recorded: once frameAtStop is 0 or more, later stops return here.
    if (image_->property("playing").toBool() || frameAtStop >= 0)
        return;
    // Playing turns off inside the scene's frame handler, before the source
    // changes: this is the frame the GIF stopped at.
    frameAtStop = image_->property("currentFrame").toInt();
    frameCountAtStop = image_->property("frameCount").toInt();
    sourceAtStop = image_->property("source").toUrl();
    // The stop frame is appended under the same no-repeat rule as in note.
    if (frames.isEmpty() || frames.last() != frameAtStop)
        frames.append(frameAtStop);
    if (image_->smooth())
        smoothWhilePlaying = true;
}

SceneRun::SceneRun(const QStringList& args, const marquee::Settings& settings)
{
    // Set before the QApplication exists, because the platform plugin and the Quick backend are
    // chosen when it is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");

    args_.push_back("marqueeview");
    for (const QString& a : args)
        args_.push_back(a.toLocal8Bit());
    // argv_ points into the buffers of args_, so args_ must not change after this. One path gives
    // argc 2, counting "marqueeview", and a null pointer ends the array.
    for (QByteArray& a : args_)
        argv_.push_back(a.data());
    argv_.push_back(nullptr);
    argc_ = int(args_.size());

    g_messages.clear();
    // Installed before the application is created so that startup messages are captured as well.
    // The destructor restores the previous handler.
    previous_ = qInstallMessageHandler(capture);
    // QApplication may take its own options out of argc_ and argv_.
    app_ = std::make_unique<QApplication>(argc_, argv_.data());
    engine_ = std::make_unique<QQmlApplicationEngine>();
    // The launcher takes the path out of the command line.
    marquee::Settings given = settings;
    // A path in the given settings takes precedence; otherwise the first argument is used, as the
    // launcher would do.
    if (given.gifPath.isEmpty() && !args.isEmpty())
        given.gifPath = args.first();
    scene_ = std::make_unique<marquee::Scene>(*engine_, given);
    // One recorder per window, made as soon as the scene exists so that early frames are caught.
    for (int i = 0; i < instances(); ++i)
        recorders_.push_back(std::make_unique<PlayRecorder>(image(i)));
}

SceneRun::~SceneRun()
{
    // Teardown runs in reverse order of construction: the recorders point at scene items, the
    // scene uses the engine, and the engine needs the application. The message handler is restored
    // last.
    recorders_.clear();
    scene_.reset();
    engine_.reset();
    app_.reset();
    qInstallMessageHandler(previous_);
}

bool SceneRun::loaded() const { return scene_->loaded(); }

int SceneRun::instances() const { return int(scene_->windows().size()); }

QQuickWindow* SceneRun::window(int i) const { return scene_->windows().at(size_t(i)); }

QQuickItem* SceneRun::image(int i) const
{
    // Only direct children of the content item are searched; the first animated image wins, and
    // nullptr is returned if there is none.
    for (QQuickItem* item : window(i)->contentItem()->childItems())
        if (item->inherits("QQuickAnimatedImage"))
            return item;
    return nullptr;
}

QStringList SceneRun::logLines(const QString& document) const
{
    QStringList lines;
    for (const Message& m : g_messages)
        if (m.type == QtDebugMsg && m.file == document)
            lines << m.text;
    return lines;
}

QStringList SceneRun::warnings() const
{
    QStringList lines;
    for (const Message& m : g_messages)
        if (m.type != QtDebugMsg && m.type != QtInfoMsg)
            lines << m.text;
    return lines;
}

bool SceneRun::waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // Gives up after 20 seconds. Each round processes events for up to 20 ms, then sleeps 5
        // ms.
        if (clock.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QImage SceneRun::grab(int i)
{
    // Paint a fresh frame, then take what the offscreen platform composed.
    QQuickWindow* w = window(i);
    int swapped = 0;
    const QMetaObject::Connection c =
        QObject::connect(w, &QQuickWindow::frameSwapped, [&swapped] { ++swapped; });
    w->update();
    const bool painted = waitUntil([&swapped] { return swapped > 0; });
    QObject::disconnect(c);
    // A null image means no frame was swapped before waitUntil's deadline.
    return painted ? w->screen()->grabWindow(w->winId()).toImage() : QImage();
}
