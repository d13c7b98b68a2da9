// The 3D view's stand-in while its place changes size: the view's last image
// shows, shadows off, until the size has settled and the image has come, also
// when the image comes long after the size settled (a loaded machine); an
// image that never comes holds the view back for a bounded time only.
import QtQuick 2.15
import QtTest 1.13
import Components 1.0

Item {
    id: root
    width: 400
    height: 300

    Rectangle { id: picture; width: 20; height: 20; color: "steelblue" }
    Item { id: container; width: 200; height: 100 }
    Item {
        id: viewer
        property bool isDisplayReady: true
        property var pendingImage: null
        readonly property QtObject camera: QtObject { function translate(offset) {} }
        function resetShadows() {}
        // The image comes when the test hands it over.
        function grabToImage(callback) { pendingImage = callback; return true }
    }
    ViewportResizer { id: resizer; viewer: viewer; container: container }

    SignalSpy { id: ticks; signalName: "triggered" }

    TestCase {
        name: "ViewportResizer"
        when: windowShown

        function timer() {
            for (let i = 0; i < resizer.data.length; ++i)
                if (resizer.data[i].objectName === "viewportResizeTimer")
                    return resizer.data[i]
            return null
        }
        function seenWhileResizing(resize) {
            const seen = []
            const record = function () {
                seen.push("view " + (viewer.visible ? "shown" : "hidden") + ", image "
                          + (resizer.mask.visible ? "shown" : "hidden"))
            }
            viewer.visibleChanged.connect(record)
            resizer.mask.visibleChanged.connect(record)
            resize()
            viewer.visibleChanged.disconnect(record)
            resizer.mask.visibleChanged.disconnect(record)
            return seen
        }

        function test_a_the_size_waits_for_the_image_that_comes_late() {
            ticks.target = timer()
            verify(ticks.target !== null)
            const seen = seenWhileResizing(function () {
                container.width = 300
                compare(resizer.step, 1)
                verify(viewer.pendingImage !== null)
                // The size has settled; the image has not come.
                ticks.wait(5000)
                compare(resizer.step, 1)
                compare(resizer.shadowsSuspended, true)
                compare(viewer.width, 200)
                const give = viewer.pendingImage
                viewer.pendingImage = null
                verify(picture.grabToImage(function (result) { give(result) }))
                tryCompare(resizer.mask, "visible", true)
                tryCompare(resizer, "step", 0, 5000)
            })
            compare(viewer.width, 300)
            compare(seen, ["view shown, image shown", "view hidden, image shown", "view shown, image shown",
                           "view shown, image hidden"])
        }

        function test_b_an_image_that_never_comes_holds_the_view_back_for_a_while() {
            container.width = 250
            compare(resizer.step, 1)
            verify(viewer.pendingImage !== null)
            tryCompare(resizer, "step", 0, 30000)
            compare(viewer.width, 250)
            verify(viewer.visible)
            verify(!resizer.mask.visible)
            viewer.pendingImage = null
        }
    }
}
