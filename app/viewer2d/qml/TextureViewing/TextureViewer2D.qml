import QtQuick 2.15
import QtQuick.Controls 2.15
import QQCrucivel 1.0

// The 2D view of one channel: the texture viewer with its zoom and pan by
// wheel and Alt drags, F to reset, a frame on the central tile while the
// tile repeats, and a context menu that asks for the channel to be saved or
// copied.
QQTextureViewer {
    id: root

    // The CrucSurfaceView shown.
    property var surfaceView: null
    readonly property real minimumScale: 50
    readonly property real maximumScale: 5000

    signal saveRequested()
    signal copyRequested()

    textureScale: 500
    focus: true

    function clampScale(scale) {
        return Math.min(maximumScale, Math.max(minimumScale, scale));
    }
    function resetView() {
        offset = Qt.vector2d(0, 0);
        textureScale = 500;
    }

    onSurfaceViewChanged: {
        if (!surfaceView)
            return;
        textureName = surfaceView.textureName;
        grayscale = surfaceView.isGrayScale;
        setTextureSurface(surfaceView);
    }

    Keys.onPressed: {
        if (event.key === Qt.Key_F) {
            resetView();
            event.accepted = true;
        }
    }

    MouseArea {
        id: mouse
        objectName: "textureViewerMouse"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.MiddleButton | Qt.RightButton
        hoverEnabled: true

        property point pressPoint
        property point lastPoint
        property int dragButton: Qt.NoButton

        onWheel: {
            if (!root.fitToItem)
                root.textureScale = root.clampScale(root.textureScale * (1 + 0.002 * wheel.angleDelta.y));
        }
        onPressed: {
            root.forceActiveFocus();
            pressPoint = Qt.point(mouse.x, mouse.y);
            lastPoint = pressPoint;
            dragButton = (mouse.modifiers & Qt.AltModifier) ? mouse.button : Qt.NoButton;
        }
        onPositionChanged: {
            const dx = mouse.x - lastPoint.x;
            const dy = mouse.y - lastPoint.y;
            lastPoint = Qt.point(mouse.x, mouse.y);
            // The drag's kind was chosen at the press, with Alt held.
            if (root.fitToItem)
                return;
            if (dragButton === Qt.MiddleButton)
                root.offset = Qt.vector2d(root.offset.x + dx, root.offset.y + dy);
            else if (dragButton === Qt.RightButton)
                root.textureScale = root.clampScale(root.textureScale * (1 + 0.005 * dy));
        }
        onReleased: {
            const moved = Math.max(Math.abs(mouse.x - pressPoint.x), Math.abs(mouse.y - pressPoint.y));
            if (mouse.button === Qt.RightButton && moved <= 5)
                contextMenu.popup();
            dragButton = Qt.NoButton;
        }
    }

    // The central tile: a square of the tile's width about the item's centre
    // moved by the offset.
    Rectangle {
        id: centralTile
        objectName: "centralTileFrame"
        width: root.textureScale
        height: root.textureScale
        x: (root.width - width) / 2 + root.offset.x
        y: (root.height - height) / 2 + root.offset.y
        color: "transparent"
        border.color: "red"
        border.width: 1
        visible: root.repeat && !root.fitToItem && mouse.containsMouse
                 && mouse.mouseX >= x && mouse.mouseX < x + width
                 && mouse.mouseY >= y && mouse.mouseY < y + height
    }

    Menu {
        id: contextMenu
        objectName: "textureViewerMenu"
        MenuItem {
            objectName: "saveChannelItem"
            text: qsTr("Save to an image file...")
            onTriggered: root.saveRequested()
        }
        MenuItem {
            objectName: "copyChannelItem"
            text: qsTr("Copy to the clipboard")
            onTriggered: root.copyRequested()
        }
    }
}
