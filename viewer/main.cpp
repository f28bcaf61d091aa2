// marqueeview PATH-TO-GIF: plays the game's GIF once, then shows its artwork.
#include "scene.h"

#include <QApplication>
#include <QQmlApplicationEngine>

#include <cstdio>

int main(int argc, char* argv[])
{
    marquee::allowLocalFileRead();
    QApplication app(argc, argv);  // takes Qt's own options out of argv

    if (app.arguments().size() < 2) {
        std::fputs("usage: marqueeview PATH-TO-GIF\n", stderr);
        return 2;
    }

    QQmlApplicationEngine engine;
    if (!marquee::loadScene(engine))
        return -1;
    return app.exec();
}
