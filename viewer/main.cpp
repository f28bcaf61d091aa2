// marqueeview [OPTIONS] PATH-TO-GIF: plays the game's GIF once, then shows its
// artwork.
#include "file_names.h"
#include "messages.h"
#include "options.h"
#include "scene.h"

#include <QApplication>
#include <QQmlApplicationEngine>

#include <cstdio>

namespace {

int usageError(const QString& why)
{
    if (!why.isEmpty())
        marquee::printLine(why);
    std::fputs(marquee::usageText().section('\n', 0, 0).toLocal8Bit().constData(), stderr);
    std::fputs("\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    marquee::installMessageHandler();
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

    int count = line.restCount();
    // Opens the display; where none can be opened, one line and status 1.
    marquee::platformStarting();
    QApplication app(count, line.rest.data());  // takes Qt's own options out
    marquee::platformStarted();

    QString why;
    if (!marquee::chosenScreen(line.settings.placement, &why))
        return usageError(why);

    QQmlApplicationEngine engine;
    marquee::Scene scene(engine, line.settings);
    if (!scene.loaded())
        return -1;
    return app.exec();
}
