import QtQuick 2.0
import QtQuick.Controls 1.0
import Qt.labs.platform 1.0
import QtQuick.Window 2.2

// One marquee window: plays the game's GIF once, then shows the game's still
// artwork, or its system's default picture where the game's is missing or
// cannot be shown. A GIF the launcher found it cannot play, or one the
// AnimatedImage fails on, goes straight to the still.
Window {
    id: topLevel
    visible: true
    color: "black"
    flags: Qt.FramelessWindowHint

    // Path of the still picture chosen by makeName().
    property string theImage: "blank"

    // Set by the launcher: the GIF path; whether it is a GIF to play; the
    // artwork directory (--art-dir), ending with "/". Paths are names as the
    // launcher keeps them (bytes that are not UTF-8 kept too): marqueeFiles
    // looks at the files they name and makes the URLs the image loads.
    readonly property string gifPath: marqueeGifPath
    readonly property bool gifPlayable: marqueeGifPlayable
    readonly property string artDir: marqueeArtDir

    // A URL naming exactly this path, whatever characters it holds. A path
    // without a leading '/' is taken from the root, as "file:/" + path
    // always did.
    function fileUrl(path) {
        return marqueeFiles.url(path);
    }

    function makeName() {
        var parts = gifPath.split("/");
        var system = parts.length >= 2 ? parts[parts.length - 2] : "";
        var base = parts[parts.length - 1].split("_")[0];
        var name = (artDir + system + "-" + base + ".jpg").replace(".gif", "");
        console.log(marqueeFiles.logged(name));
        var fallback = artDir + "console/default-" + system + ".jpg";
        // A still that is missing, or that cannot be shown, gives way to the
        // system's default picture. (The file checks' word for a missing one.)
        var missing = "no such file";
        var nameProblem = marqueeFiles.stillProblem(name);
        if (nameProblem === "") {
            theImage = name;
            return;
        }
        var fallbackProblem = marqueeFiles.stillProblem(fallback);
        if (fallbackProblem === "") {
            theImage = fallback;
            if (nameProblem !== missing)
                marqueeReport.say(name + ": " + nameProblem + "; showing " + fallback + " instead");
            return;
        }
        // Nothing to show: say so rather than fail to load a file.
        theImage = "";
        if (nameProblem === missing && fallbackProblem === missing)
            marqueeReport.say("no still to show: neither " + name + " nor " + fallback + " exists");
        else
            marqueeReport.say("no still to show: " + name + ": " + nameProblem + "; " + fallback + ": "
                              + fallbackProblem);
    }

    function setGif() {
        return gifPlayable ? fileUrl(gifPath) : "";
    }

    function isGif() {
        return gifPath.indexOf(".gif") !== -1;
    }

    function setPng() {
        makeName();
        return fileUrl(theImage);
    }

    function startUp() {
        if (gifPath === "")
            return;
        if (!gifPlayable)
            showStill();
        else if (isGif())
            makeName();
    }

    // Stops the GIF and shows the still picture instead.
    function showStill() {
        viewerImage.playing = false;
        viewerImage.smooth = true;
        viewerImage.source = setPng();
    }

    Component.onCompleted: startUp()

    // The GIF waits on its first frame until that frame is on the screen: on a
    // busy board the first picture can take seconds, and the GIF's time runs
    // only once it is seen, so it is never played unseen.
    onFrameSwapped: {
        if (viewerImage.paused)
            viewerImage.paused = false;
    }

    AnimatedImage {
        id: viewerImage
        // The window's content item, not topLevel.width/height: the window's
        // own size can reach QML before the platform maps it and never be
        // notified again, which would leave the picture 0x0.
        anchors.fill: parent
        fillMode: Image.Stretch
        smooth: false
        cache: false    // frames are decoded as they play, not all kept
        paused: true    // until the window's first frame is on the screen
        source: topLevel.setGif()

        // On the GIF's last frame: stop and show the still picture instead.
        onFrameChanged: {
            if (playing && currentFrame === frameCount - 1)
                topLevel.showStill();
        }
        // A GIF it could not read after all (damaged inside) is done too.
        onStatusChanged: {
            if (status === AnimatedImage.Error && !smooth)
                topLevel.showStill();
        }
    }
}
