import QtQuick 2.15
import QtTest 1.15
import TextureViewing 1.0

// The 2D view as a user meets it: wheel and Alt drags zoom and pan, F
// resets, a right click opens the menu whose entries ask for a save or a
// copy, and the central tile is framed while the tile repeats.
Item {
    id: scene
    width: 800
    height: 600

    TextureViewer2D {
        id: view
        anchors.fill: parent
    }

    SignalSpy { id: saveSpy; target: view; signalName: "saveRequested" }
    SignalSpy { id: copySpy; target: view; signalName: "copyRequested" }

    TestCase {
        name: "TextureViewer2D"
        when: windowShown

        function init() {
            view.fitToItem = false;
            view.repeat = false;
            view.resetView();
            saveSpy.clear();
            copySpy.clear();
        }

        function menu() {
            return findChild(view, "textureViewerMenu");
        }

        function test_wheelZoomsWithinBounds_data() {
            return [
                { tag: "one notch up", delta: 120, expected: 500 * 1.24 },
                { tag: "one notch down", delta: -120, expected: 500 * 0.76 },
                { tag: "clamped above", delta: 12000, expected: 5000 },
                { tag: "clamped below", delta: -480, expected: 50 },
            ];
        }
        function test_wheelZoomsWithinBounds(data) {
            mouseWheel(view, 400, 300, 0, data.delta);
            fuzzyCompare(view.textureScale, data.expected, 0.01);
        }

        function test_fitToItemIgnoresZoomAndPan() {
            view.fitToItem = true;
            mouseWheel(view, 400, 300, 0, 120);
            mousePress(view, 400, 300, Qt.MiddleButton, Qt.AltModifier);
            mouseMove(view, 450, 330, -1, Qt.MiddleButton, Qt.AltModifier);
            mouseRelease(view, 450, 330, Qt.MiddleButton, Qt.AltModifier);
            compare(view.textureScale, 500);
            compare(view.offset, Qt.vector2d(0, 0));
        }

        function test_altDragsPanAndZoomAndFResets() {
            mousePress(view, 400, 300, Qt.MiddleButton, Qt.AltModifier);
            mouseMove(view, 430, 310, -1, Qt.MiddleButton, Qt.AltModifier);
            mouseMove(view, 450, 290, -1, Qt.MiddleButton, Qt.AltModifier);
            mouseRelease(view, 450, 290, Qt.MiddleButton, Qt.AltModifier);
            compare(view.offset, Qt.vector2d(50, -10));

            mousePress(view, 400, 300, Qt.RightButton, Qt.AltModifier);
            mouseMove(view, 400, 340, -1, Qt.RightButton, Qt.AltModifier);
            mouseRelease(view, 400, 340, Qt.RightButton, Qt.AltModifier);
            fuzzyCompare(view.textureScale, 600, 0.01);
            verify(!menu().visible, "a drag opens no menu");

            // Without Alt a middle drag does nothing.
            mousePress(view, 400, 300, Qt.MiddleButton);
            mouseMove(view, 500, 300, -1, Qt.MiddleButton);
            mouseRelease(view, 500, 300, Qt.MiddleButton);
            compare(view.offset, Qt.vector2d(50, -10));

            keyClick(Qt.Key_F);
            compare(view.offset, Qt.vector2d(0, 0));
            compare(view.textureScale, 500);
        }

        function test_rightClickMenuAsksForSaveAndCopy_data() {
            return [
                { tag: "save", item: "saveChannelItem", spy: saveSpy, other: copySpy },
                { tag: "copy", item: "copyChannelItem", spy: copySpy, other: saveSpy },
            ];
        }
        function test_rightClickMenuAsksForSaveAndCopy(data) {
            mousePress(view, 300, 200, Qt.RightButton);
            mouseRelease(view, 303, 202, Qt.RightButton);
            tryVerify(function() { return menu().opened; });
            const entry = findChild(view, data.item);
            verify(entry);
            mouseClick(entry);
            compare(data.spy.count, 1);
            compare(data.other.count, 0);
            tryVerify(function() { return !menu().visible; });
        }

        function test_theCentralTileIsFramedWhileRepeating() {
            const frame = findChild(view, "centralTileFrame");
            view.textureScale = 200;
            view.offset = Qt.vector2d(100, 0);
            mouseMove(view, 500, 300);
            verify(!frame.visible, "no frame without repeat");
            view.repeat = true;
            mouseMove(view, 501, 301);
            verify(frame.visible);
            compare(frame.x, 400);
            compare(frame.width, 200);
            mouseMove(view, 350, 300);
            verify(!frame.visible, "outside the tile");
        }
    }
}
