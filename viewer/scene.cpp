#include "scene.h"

#include "file_names.h"
#include "gif_check.h"
#include "messages.h"
#include "still_check.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QUrl>
#include <QtPlatformHeaders/QXcbWindowFunctions>

#include <fcntl.h>
#include <unistd.h>

namespace marquee {
namespace {

// Sets the window's screen and geometry while it is not created yet, so the
// platform (and a window manager) first sees it where it belongs.
void place(QQuickWindow* window, const Placement& placement, QScreen* screen)
{
    const bool chosen = placement.screen >= 0 || !placement.screenName.isEmpty();
    if (chosen)
        window->setScreen(screen);
    const QRect area = screen->geometry();
    if (placement.fullScreen) {
        // The geometry serves where no window manager acts on the state.
        window->setGeometry(area);
        // Through the QML type's property: QQuickWindowQmlImpl keeps it until
        // the component completes and shows the window in that state.
        window->setProperty("visibility", QWindow::FullScreen);
        QObject::connect(screen, &QScreen::geometryChanged, window,
                         [window](const QRect& now) { window->setGeometry(now); });
    } else if (placement.geometry) {
        window->setGeometry(placement.geometry->translated(area.topLeft()));
    } else if (chosen) {
        window->setPosition(area.topLeft());
    }
}

}  // namespace

QScreen* chosenScreen(const Placement& placement, QString* why)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!placement.screenName.isEmpty()) {
        QStringList names;
        QScreen* found = nullptr;
        for (QScreen* screen : screens) {
            names << screen->name();
            if (screen->name() == placement.screenName && !found)
                found = screen;
        }
        if (found && names.count(placement.screenName) == 1)
            return found;
        QStringList numbered;
        for (int i = 0; i < names.size(); ++i)
            numbered << QStringLiteral("%1 \"%2\"").arg(i).arg(names[i]);
        *why = QStringLiteral("--screen \"%1\": %2 (the screens: %3)")
                   .arg(placement.screenName,
                        found ? QStringLiteral("more than one screen has that name, give its number")
                              : QStringLiteral("no screen of that name"),
                        numbered.isEmpty() ? QStringLiteral("none") : numbered.join(QStringLiteral(", ")));
        return nullptr;
    }
    if (placement.screen < 0) {
        if (QScreen* primary = QGuiApplication::primaryScreen())
            return primary;
        *why = QStringLiteral("no screen");
        return nullptr;
    }
    if (placement.screen < screens.size())
        return screens[placement.screen];
    *why = QStringLiteral("--screen %1: there %2 (0 to %3)")
               .arg(placement.screen)
               .arg(screens.size() == 1 ? QStringLiteral("is 1 screen")
                                        : QStringLiteral("are %1 screens").arg(screens.size()))
               .arg(screens.size() - 1);
    return nullptr;
}

void Reporter::say(const QString& line)
{
    // Both instances find the same; the line is said once.
    if (said_.contains(line))
        return;
    said_ << line;
    qWarning().noquote() << "marqueeview: " + line;
}

Files::~Files()
{
    for (const int fd : qAsConst(opened_))
        ::close(fd);
}

QString Files::logged(const QString& name) const { return loggedAs(name); }

QString Files::stillProblem(const QString& path) const { return marquee::stillProblem(path); }

QUrl Files::url(const QString& path)
{
    if (path.isEmpty())
        return QUrl();
    const QString absolute = path.startsWith('/') ? path : '/' + path;
    if (QFile::encodeName(absolute) == nameOfText(absolute)) {
        // Each component percent-encoded, so '#', '?', '%' and upper case
        // survive.
        QStringList parts = absolute.split('/');
        for (QString& part : parts)
            part = QString::fromLatin1(QUrl::toPercentEncoding(part));
        return QUrl(QStringLiteral("file://") + parts.join('/'));
    }
    auto known = opened_.constFind(absolute);
    if (known == opened_.constEnd()) {
        const int fd = ::open(nameOfText(absolute).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return QUrl();
        known = opened_.insert(absolute, fd);
    }
    return QUrl(QStringLiteral("file:///proc/self/fd/%1").arg(*known));
}

Scene::Scene(QQmlEngine& engine, const Settings& settings)
{
    engine.rootContext()->setContextProperty(QStringLiteral("marqueeArtDir"), settings.artDir);
    engine.rootContext()->setContextProperty(QStringLiteral("marqueeGifPath"), settings.gifPath);
    engine.rootContext()->setContextProperty(QStringLiteral("marqueeReport"), &reporter_);
    engine.rootContext()->setContextProperty(QStringLiteral("marqueeFiles"), &files_);
    // A GIF the scene cannot play goes straight to the still.
    QString gifProblem;
    if (!settings.gifPath.isEmpty()) {
        gifProblem = marquee::gifProblem(settings.gifPath);
        if (!gifProblem.isEmpty())
            reporter_.say(settings.gifPath + ": " + gifProblem + "; showing the still instead");
    }
    engine.rootContext()->setContextProperty(QStringLiteral("marqueeGifPlayable"), gifProblem.isEmpty());
    QString why;
    QScreen* screen = chosenScreen(settings.placement, &why);
    // Both URLs name the same embedded document.
    for (const char* url : {"qrc:/main.qml", "qrc:main.qml"}) {
        QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
        QObject* object = component.beginCreate(engine.rootContext());
        if (!object) {
            for (const QQmlError& error : component.errors())
                qWarning().noquote() << error.toString();
            continue;
        }
        auto* window = qobject_cast<QQuickWindow*>(object);
        if (window && screen)
            place(window, settings.placement, screen);
        // Frameless windows are typed _KDE_NET_WM_WINDOW_TYPE_OVERRIDE first,
        // which kiosk window managers (matchbox) leave unmanaged, so never
        // full-screen; naming the normal type first has them managed. A
        // no-op on other platforms.
        if (window)
            QXcbWindowFunctions::setWmWindowType(window, QXcbWindowFunctions::Normal);
        component.completeCreate();
        if (window)
            windows_.push_back(window);
        else
            delete object;
    }
}

Scene::~Scene()
{
    for (QQuickWindow* window : windows_)
        delete window;
}

}  // namespace marquee
