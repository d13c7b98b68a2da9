import QtQuick 2.15
import QQCrucivel 1.0
// The viewport module by its folder: in the program "Sorbex" also names the
// asset library's module.
import "../Sorbex"

// The thumbnail generator with its viewport: a plain look (no environment,
// no axis, no input) and a fixed camera, nudged whenever the generator waits
// for a frame so that the viewport renders a new one. Its frames render on the
// view's own thread, as the 3D view's do: on the main thread each would hold
// the event loop for as long as the software rasteriser and the OpenGL gate
// keep it.
QQThumbnailGenerator {
    id: root
    objectName: "ThumbnailGenerator"
    viewport: viewportItem

    // The camera looks from the front right, at the distance that frames
    // the mesh whole.
    function frameMesh(nudge) {
        viewportItem.camera.position = Qt.vector3d(1, 0, 1 + nudge);
        viewportItem.camera.frameMesh();
    }

    onQueryThumbnailRendering: {
        frameMesh(0.001);
        frameMesh(0);
    }

    SorbexViewportQt3D {
        id: viewportItem
        objectName: "thumbnailViewport"
        anchors.fill: parent
        environmentEnabled: false
        axisVisible: false
        fpsDisplay: false
        canReceiveInputs: false
        // Nothing is taken before the view is ready: its sixty first
        // frames at full size cost the software rasteriser as much as
        // fifteen thumbnails.
        warmUpScale: 0.125
        onOutputsChanged: root.frameMesh(0)

        Binding {
            target: viewportItem.renderingParams.workflowInfo
            property: "userWorkflow"
            value: root.userWorkflow
        }
        Component.onCompleted: {
            var params = renderingParams;
            params.aoMixingMode = 1;
            params.textureScale = Qt.vector2d(1, 1);
            params.displacementMethod = 2;
            params.displacementStrength = 0.2;
            params.displacementQuality = 0.25;
            params.cameraFov = 45;
            params.cameraPerspective = true;
        }
    }
}
