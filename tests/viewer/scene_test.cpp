/*
 * An exploratory test that loads the scene for a looping three-frame GIF with yellow artwork
 * inside the private root. It resizes both windows and prints to stderr what each instance
 * recorded, displayed and logged. Its only checks are that the scene loads and that both images
 * turn smooth.
 */
#include "fixtures.h"
#include "scene_harness.h"

#include <gtest/gtest.h>

TEST(Experiment, Run)
{
    QString why;
    // Skips where the private root is not allowed; the empty list binds in only the system
    // directories.
    if (!fixtures::enterPrivateRoot({}, &why)) GTEST_SKIP() << why.toStdString();
    fixtures::Sandbox box;
    box.putGif("/Data/arcade/Pac-Man #2_(W).gif", {Qt::red, Qt::green, Qt::blue}, true);
    box.putJpg(fixtures::kArtDir + "arcade-Pac-Man #2.jpg", fixtures::solid(Qt::yellow));
    SceneRun run({"/Data/arcade/Pac-Man #2_(W).gif"});
    // Both windows are resized to 120x90 before the loaded check runs.
    for (int i = 0; i < 2; ++i) run.window(i)->resize(120, 90);
    ASSERT_TRUE(run.loaded());
    fprintf(stderr, "instances %d size %dx%d img %f\n", run.instances(), run.window(0)->width(), run.window(0)->height(), run.image(0)->width());
    for (int i = 0; i < run.instances(); ++i)
        fprintf(stderr, "frames after load %d: %d playing %d\n", i, run.recorder(i).frames.size(), run.image(i)->property("playing").toBool());
    // Waits, up to waitUntil's deadline, for smooth to be on in both images.
    EXPECT_TRUE(run.waitUntil([&] { return run.image(0)->smooth() && run.image(1)->smooth(); }));
    for (int i = 0; i < run.instances(); ++i) {
        auto &r = run.recorder(i);
        QStringList f; for (int x : r.frames) f << QString::number(x);
        // Shows the frames recorded while playing, the frame and frame count at the stop, and the
        // source before and after the switch.
        fprintf(stderr, "inst %d frames %s stop %d/%d src %s final %s theImage %s\n", i, qPrintable(f.join(",")), r.frameAtStop, r.frameCountAtStop, qPrintable(r.sourceAtStop.toString()), qPrintable(run.image(i)->property("source").toUrl().toString()), qPrintable(run.window(i)->property("theImage").toString()));
        fprintf(stderr, "exposed %d visible %d size %dx%d img %fx%f\n", run.window(i)->isExposed(), run.window(i)->isVisible(), run.window(i)->width(), run.window(i)->height(), run.image(i)->width(), run.image(i)->height());
        QImage g = run.grab(i);
        // Samples pixel 5,5 of the freshly painted frame.
        fprintf(stderr, "grab %dx%d pixel %s\n", g.width(), g.height(), qPrintable(QColor(g.pixel(5,5)).name()));
        // Instance i's log lines come from the document at the same index in kDocuments, which
        // lists them in load order.
        fprintf(stderr, "logs %s\n", qPrintable(run.logLines(kDocuments[i]).join("|")));
    }
    // Lists every warning and error the scene produced, joined with bars.
    fprintf(stderr, "warnings %s\n", qPrintable(run.warnings().join("|")));
}
