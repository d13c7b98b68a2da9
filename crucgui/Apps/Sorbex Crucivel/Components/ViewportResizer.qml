// Keeps the 3D view from flickering while its container changes size: the
// view's last image stands in for it, shadows off, until the size has not
// changed for 100 ms and the image has come; then the view takes the new
// size, shows, is made to draw again, and the image goes. A change of the
// shadow setting runs the same sequence.
import QtQuick 2.15

Item {
    id: resizer

    // The 3D view (a SorbexViewportQt3D), sized by this item, not anchored.
    property Item viewer: null
    // The item whose size the view takes.
    property Item container: null
    property bool shadowsEnabled: false
    // Shadows stay off from the first change until the view is shown again.
    readonly property bool shadowsSuspended: step === 1
    // 0: settled; 1: waiting for the size to settle; 2: shown again, about to
    // draw; 3: about to take the image away.
    property int step: 0
    // The view's image was asked for and has not come yet. On a loaded
    // machine it can take longer than the size takes to settle; the size
    // waits for it, at most kImageWaits times the settling time.
    property bool imageAwaited: false
    readonly property int kImageWaits: 50
    property int imageWaits: 0
    readonly property alias mask: mask

    function followContainer() {
        viewer.width = container.width;
        viewer.height = container.height;
    }
    function start() {
        if (!viewer || !container)
            return;
        // A view that has not drawn yet has no image to stand in for it: it
        // simply follows its container.
        if (step === 0 && (!viewer.isDisplayReady || viewer.width <= 0 || viewer.height <= 0)) {
            followContainer();
            return;
        }
        if (step === 1) {
            timer.restart();
            return;
        }
        step = 1;
        imageWaits = 0;
        timer.interval = 100;
        timer.restart();
        imageAwaited = viewer.grabToImage(function(result) {
            resizer.imageAwaited = false;
            if (resizer.step !== 1)
                return;
            mask.source = result.url;
            mask.opacity = 1;
            mask.visible = true;
            resizer.viewer.visible = false;
        });
        if (!imageAwaited)
            viewer.visible = false;
    }

    x: viewer ? viewer.x : 0
    y: viewer ? viewer.y : 0
    width: viewer ? viewer.width : 0
    height: viewer ? viewer.height : 0
    z: viewer ? viewer.z + 1 : 1

    Component.onCompleted: {
        if (viewer && container)
            followContainer();
    }

    Connections {
        target: resizer.container
        function onWidthChanged() { resizer.start(); }
        function onHeightChanged() { resizer.start(); }
    }
    onShadowsEnabledChanged: start()

    Image {
        id: mask
        objectName: "viewportResizeMask"
        anchors.fill: parent
        visible: false
        cache: false
        fillMode: Image.Stretch
    }

    Timer {
        id: timer
        objectName: "viewportResizeTimer"
        interval: 100
        onTriggered: {
            if (resizer.step === 1 && resizer.imageAwaited && resizer.imageWaits < resizer.kImageWaits) {
                ++resizer.imageWaits;
                restart();
            } else if (resizer.step === 1) {
                resizer.step = 2;
                resizer.viewer.resetShadows();
                resizer.followContainer();
                resizer.viewer.visible = true;
                interval = 30;
                restart();
            } else if (resizer.step === 2) {
                resizer.step = 3;
                mask.opacity = 0.99;
                // A camera that moves makes the view draw a frame.
                const camera = resizer.viewer.camera;
                camera.translate(Qt.vector3d(0.005, 0, 0));
                camera.translate(Qt.vector3d(-0.005, 0, 0));
                restart();
            } else {
                mask.visible = false;
                mask.source = "";
                interval = 100;
                resizer.step = 0;
            }
        }
    }
}
