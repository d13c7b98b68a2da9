// Paints strokes with the mouse into a surface's texture: a press starts a
// stroke, each move extends it, the release ends it. Points are handed on
// in item coordinates from 0 to 1; the brush shows faintly over the texture
// view below it.
import QtQuick 2.15
import QQCrucivel 1.0

Item {
    id: painter

    property alias texture: brush.texture
    property alias brushSize: brush.brushSize
    property alias brushColor: brush.brushColor
    property alias continuousTextureUpdate: brush.continuousTextureUpdate
    readonly property alias brush: brush
    // While false, presses go to the caller (pressedWithoutPainting).
    property bool paintingEnabled: true
    readonly property bool drawing: area.pressed && area.painting

    signal strokeStarted(vector2d point)
    signal strokeEnded()
    signal pressedWithoutPainting(vector2d point, int modifiers)
    signal textureContentUpdated()

    function fillWithColor(color) {
        brush.fillWithColor(color);
    }
    function toUV01(x, y) {
        return Qt.vector2d(x / width, y / height);
    }

    QQBrushWidget {
        id: brush
        objectName: "brushWidget"
        anchors.fill: parent
        opacity: 0.2
        brushColor: "white"
        onTextureContentUpdated: painter.textureContentUpdated()
    }

    MouseArea {
        id: area
        objectName: "brushMouseArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        preventStealing: true
        property bool painting: false

        onPressed: {
            const point = painter.toUV01(mouse.x, mouse.y);
            painting = painter.paintingEnabled && !(mouse.modifiers & (Qt.ControlModifier | Qt.AltModifier));
            if (!painting) {
                // Alt drags pan and zoom the view below.
                mouse.accepted = !(mouse.modifiers & Qt.AltModifier);
                if (mouse.accepted)
                    painter.pressedWithoutPainting(point, mouse.modifiers);
                return;
            }
            brush.moveTo(point);
            painter.strokeStarted(point);
        }
        onPositionChanged: {
            if (painting)
                brush.lineTo(painter.toUV01(mouse.x, mouse.y));
        }
        onReleased: {
            if (!painting)
                return;
            painting = false;
            brush.endDraw();
            painter.strokeEnded();
        }
        onCanceled: {
            if (painting)
                brush.endDraw();
            painting = false;
        }
    }
}
