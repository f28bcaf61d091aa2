// marqueeview [OPTIONS] PATH-TO-GIF: plays the game's GIF once, then shows its
// artwork.
#include "options.h"
#include "scene.h"

#include <QApplication>
#include <QQmlApplicationEngine>

#include <cstdio>

namespace {

int usageError(const QString& why)
{
    if (!why.isEmpty())
        std::fprintf(stderr, "marqueeview: %s\n", why.toLocal8Bit().constData());
    std::fputs(marquee::usageText().section('\n', 0, 0).toLocal8Bit().constData(), stderr);
    std::fputs("\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The launcher's options go before Qt sees the command line: Qt would take
    // --geometry for its own, and --help and --version need no display.
    marquee::CommandLine line = marquee::parseCommandLine(argc, argv);
    switch (line.action) {
    case marquee::CommandLine::Help:
        std::fputs(marquee::usageText().toLocal8Bit().constData(), stdout);
        return 0;
    case marquee::CommandLine::Version:
        std::fputs(marquee::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case marquee::CommandLine::Usage: return usageError(line.error);
    case marquee::CommandLine::Run: break;
    }

    marquee::allowLocalFileRead();
    int count = line.restCount();
    QApplication app(count, line.rest.data());  // takes Qt's own options out

    QString why;
    if (!marquee::chosenScreen(line.settings.placement, &why))
        return usageError(why);

    QQmlApplicationEngine engine;
    marquee::Scene scene(engine, line.settings);
    if (!scene.loaded())
        return -1;
    return app.exec();
}
