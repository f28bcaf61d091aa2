#include "scene.h"

#include <QByteArray>
#include <QQmlApplicationEngine>
#include <QUrl>

namespace marquee {

void allowLocalFileRead() { qputenv("QML_XHR_ALLOW_FILE_READ", QByteArray("1")); }

bool loadScene(QQmlApplicationEngine& engine)
{
    // Both URLs name the same embedded document.
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    engine.load(QUrl(QStringLiteral("qrc:main.qml")));
    return !engine.rootObjects().isEmpty();
}

}  // namespace marquee
