// The transform tool of the 2D view: a frame over the texture that the user
// moves, turns and scales with the mouse; the frame is the transformation
// (a 2x2 matrix and an offset) of the layer edited, written back as it
// changes.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QQCrucivel 1.0

Item {
    id: tool
    objectName: "transformTool"

    // The transformation view of the layer edited (matrix and offset).
    property var toolData: null
    property var textureViewer: null
    // Shown in debug builds only.
    property bool debugControls: false

    readonly property alias transformMatrix: matrixItem
    // The pivot of rotations, in the frame's own coordinates.
    property point centre: Qt.point(width / 2, height / 2)

    function resetCentre() {
        centre = Qt.point(width / 2, height / 2);
    }
    function loadToolData() {
        if (toolData)
            matrixItem.setSorbexInputMatrixAndOffset(toolData.matrix, toolData.offset);
    }

    onToolDataChanged: loadToolData()
    Component.onCompleted: loadToolData()
    onWidthChanged: resetCentre()
    onHeightChanged: resetCentre()

    QQTransformMatrix {
        id: matrixItem
        displayPan: tool.textureViewer ? tool.textureViewer.offset : Qt.vector2d(0, 0)
        textureDisplaySize: tool.textureViewer ? Qt.vector2d(tool.textureViewer.textureScale,
                                                             tool.textureViewer.textureScale)
                                               : Qt.vector2d(1, 1)
        displayAreaSize: Qt.vector2d(Math.max(1, tool.width), Math.max(1, tool.height))
        // The UV point about which the layer's matrix acts; (0, 0) unless a
        // debug build sets another.
        sorbexInputCenter: Qt.vector2d(centreXField.value, centreYField.value)
        onSorbexInputMatrixChanged: if (tool.toolData) tool.toolData.matrix = sorbexInputMatrix
        onSorbexInputOffsetChanged: if (tool.toolData) tool.toolData.offset = sorbexInputOffset
    }

    // Elsewhere than on the frame, a drag turns the frame about the centre.
    MouseArea {
        objectName: "transformRotateArea"
        anchors.fill: parent
        property real lastAngle: 0
        function angleAt(x, y) {
            const c = frame.mapToItem(tool, tool.centre.x, tool.centre.y);
            return Math.atan2(y - c.y, x - c.x) * 180 / Math.PI;
        }
        onPressed: lastAngle = angleAt(mouse.x, mouse.y)
        onPositionChanged: {
            const angle = angleAt(mouse.x, mouse.y);
            const c = tool.centre;
            matrixItem.rotateAround(angle - lastAngle, c.x, c.y);
            lastAngle = angle;
        }
    }

    Item {
        id: frame
        objectName: "transformFrame"
        width: tool.width
        height: tool.height
        transform: Matrix4x4 { matrix: matrixItem.displayMatrix }

        Rectangle {
            anchors.fill: parent
            color: "#1040c0ff"
            border.color: "#40c0ff"
            // The frame's lines stay thin whatever its scale.
            border.width: 0
        }
        // A drag on the frame moves it.
        MouseArea {
            objectName: "transformMoveArea"
            anchors.fill: parent
            property point last
            onPressed: last = mapToItem(tool, mouse.x, mouse.y)
            onPositionChanged: {
                const now = mapToItem(tool, mouse.x, mouse.y);
                matrixItem.translate(now.x - last.x, now.y - last.y);
                last = now;
            }
        }
        // The centre of rotations, moved by dragging it.
        Rectangle {
            objectName: "transformCentreHandle"
            width: 12; height: 12; radius: 6
            x: tool.centre.x - width / 2
            y: tool.centre.y - height / 2
            color: "#ffb040"
            MouseArea {
                anchors.fill: parent
                onPositionChanged: {
                    const local = mapToItem(frame, mouse.x, mouse.y);
                    tool.centre = Qt.point(local.x, local.y);
                }
            }
        }
        // The scale handles: corners on both axes, edge middles on one. The
        // left and top ones move their edge, keeping the opposite one put.
        Repeater {
            model: [[0, 0], [0.5, 0], [1, 0], [1, 0.5], [1, 1], [0.5, 1], [0, 1], [0, 0.5]]
            delegate: Rectangle {
                readonly property real u: modelData[0]
                readonly property real v: modelData[1]
                objectName: "transformScaleHandle_" + index
                width: 10; height: 10
                x: u * frame.width - width / 2
                y: v * frame.height - height / 2
                color: "#40c0ff"
                MouseArea {
                    anchors.fill: parent
                    property point last
                    onPressed: last = mapToItem(tool, mouse.x, mouse.y)
                    onPositionChanged: {
                        const now = mapToItem(tool, mouse.x, mouse.y);
                        const dx = now.x - last.x;
                        const dy = now.y - last.y;
                        last = now;
                        const onX = u !== 0.5;
                        const onY = v !== 0.5;
                        const sx = !onX ? 1 : (u === 0 ? 1 - dx / tool.width : 1 + dx / tool.width);
                        const sy = !onY ? 1 : (v === 0 ? 1 - dy / tool.height : 1 + dy / tool.height);
                        matrixItem.scaleAndOffset(sx, sy, onX && u === 0 ? dx : 0, onY && v === 0 ? dy : 0);
                    }
                }
            }
        }
    }

    Row {
        id: buttons
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 8
        spacing: 4
        Button { objectName: "makeSquareButton"; text: qsTr("Make square"); onClicked: matrixItem.makeSquare() }
        Button { objectName: "rotatePlus90Button"; text: qsTr("+90°"); onClicked: matrixItem.rotateAround(90, tool.centre.x, tool.centre.y) }
        Button { objectName: "rotateMinus90Button"; text: qsTr("-90°"); onClicked: matrixItem.rotateAround(-90, tool.centre.x, tool.centre.y) }
        Button { objectName: "resetCentreButton"; text: qsTr("Reset rotation center"); onClicked: tool.resetCentre() }
        Button {
            objectName: "resetTransformationButton"
            text: qsTr("Reset transformation")
            onClicked: {
                matrixItem.resetTransformation();
                tool.resetCentre();
            }
        }
    }

    // One coordinate of the centre, in UV units; anything but a number
    // counts as 0.
    component CentreField: TextField {
        readonly property real value: acceptableInput ? Number(text) : 0
        width: 64
        text: "0"
        selectByMouse: true
        validator: DoubleValidator { locale: "C"; notation: DoubleValidator.StandardNotation }
    }

    // Debug builds only: the inverse written instead, and the centre about
    // which the layer's matrix acts.
    Row {
        visible: tool.debugControls
        anchors.bottom: buttons.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 4
        spacing: 4
        CheckBox {
            objectName: "invertedTransformationBox"
            text: qsTr("Inverted")
            checked: matrixItem.invertedTransformation
            onToggled: matrixItem.invertedTransformation = checked
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Center")
        }
        CentreField {
            id: centreXField
            objectName: "sorbexInputCenterXField"
        }
        CentreField {
            id: centreYField
            objectName: "sorbexInputCenterYField"
        }
    }
}
