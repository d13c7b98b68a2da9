// The clone-patch tool of the 2D view. A click with Ctrl held places the
// source point and clears the mask; strokes then paint the target mask
// (white over black), and the first stroke after a new source point places
// the target point where it starts. Every change of the mask renders the
// layer again.
import QtQuick 2.15

Item {
    id: tool
    objectName: "clonePatchTool"

    // The clone-patch view of the layer edited (source and target points,
    // target mask).
    property var toolData: null
    // The texture viewer the tool lies over; the tool follows its tile.
    property var textureViewer: null
    property int brushSize: 32

    readonly property real tileSize: textureViewer ? textureViewer.textureScale : 0
    readonly property real tileX: textureViewer ? (width - tileSize) / 2 + textureViewer.offset.x : 0
    readonly property real tileY: textureViewer ? (height - tileSize) / 2 + textureViewer.offset.y : 0

    BrushPainter {
        id: painter
        objectName: "clonePatchPainter"
        x: tool.tileX
        y: tool.tileY
        width: tool.tileSize
        height: tool.tileSize
        visible: tool.tileSize > 0
        texture: tool.toolData ? tool.toolData.targetMask : undefined
        continuousTextureUpdate: true
        brushSize: tool.brushSize
        paintingEnabled: !!tool.toolData && tool.toolData.hasSourcePosition
        onPressedWithoutPainting: {
            if (!tool.toolData || !(modifiers & Qt.ControlModifier))
                return;
            fillWithColor("black");
            tool.toolData.sourcePosition = point;
        }
        onStrokeStarted: {
            if (tool.toolData && !tool.toolData.hasTargetPosition)
                tool.toolData.targetPosition = point;
        }
        onTextureContentUpdated: {
            if (tool.toolData)
                tool.toolData.onMaskUpdated();
        }
    }

    // The source and target points.
    Repeater {
        model: [
            { name: "cloneSourceMarker", color: "#40c0ff", shown: !!tool.toolData && tool.toolData.hasSourcePosition,
              point: tool.toolData ? tool.toolData.sourcePosition : Qt.vector2d(0, 0) },
            { name: "cloneTargetMarker", color: "#ffb040", shown: !!tool.toolData && tool.toolData.hasTargetPosition,
              point: tool.toolData ? tool.toolData.targetPosition : Qt.vector2d(0, 0) }
        ]
        delegate: Rectangle {
            objectName: modelData.name
            visible: modelData.shown
            width: 14
            height: 14
            radius: 7
            color: "transparent"
            border.color: modelData.color
            border.width: 2
            x: tool.tileX + modelData.point.x * tool.tileSize - width / 2
            y: tool.tileY + modelData.point.y * tool.tileSize - height / 2
        }
    }

    Text {
        objectName: "clonePatchHint"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 8
        color: "#e0e0e0"
        style: Text.Outline
        styleColor: "#000000"
        text: tool.toolData && tool.toolData.hasSourcePosition
              ? qsTr("Paint over the area to replace. Ctrl+click places a new source.")
              : qsTr("Ctrl+click places the source to copy from.")
    }
}
