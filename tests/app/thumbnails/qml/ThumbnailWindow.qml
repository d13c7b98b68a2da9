import QtQuick 2.15
import Thumbnails 1.0

Item {
    // The frames of the view before it is ready, and the pixels their
    // targets held.
    property int warmUpFrames: 0
    property real warmUpPixels: 0

    ThumbnailGenerator {
        id: generator
        width: 512
        height: 512
    }
    Connections {
        target: generator.viewport
        function onSceneFramesChanged() {
            var view = generator.viewport;
            if (view.isDisplayReady)
                return;
            warmUpFrames += 1;
            warmUpPixels += view.targetWidth * view.targetHeight;
        }
    }
}
