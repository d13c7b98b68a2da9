// One row of the layer list: a stage with its visibility switch and name, the
// header of a stage's input ("INPUT 1"), or the place where a material for an
// empty input is dropped.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: layer

    property string name: ""
    property int depth: 0
    property bool selected: false
    // 0 a stage, 1 an input header, 2 an empty input's placeholder.
    property int layerType: 0
    property bool shown: true
    property bool blended: false
    // Another row is dragged over this one.
    property bool dropTarget: false

    signal visibilityToggled()

    readonly property bool isStage: layerType === 0

    objectName: (layerType === 1 ? "header_" : layerType === 2 ? "placeholder_" : "layer_") + name
    implicitHeight: 32
    color: layerType !== 0 ? "transparent" : selected ? "#3d5a80" : "#3a3a3a"
    radius: 3
    border.width: layerType === 2 || dropTarget ? 1 : 0
    border.color: dropTarget ? "#e0c060" : "#707070"

    Rectangle {
        id: eye
        objectName: "layerVisibility_" + layer.name
        visible: layer.isStage
        anchors.verticalCenter: parent.verticalCenter
        x: 8 + 16 * layer.depth
        width: 16
        height: 16
        radius: 8
        color: layer.shown ? "#e0e0e0" : "transparent"
        border.width: 2
        border.color: "#e0e0e0"
        MouseArea {
            anchors.fill: parent
            anchors.margins: -4
            onClicked: layer.visibilityToggled()
        }
    }

    Label {
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: (layer.isStage ? 32 : 10) + 16 * layer.depth
        anchors.right: parent.right
        anchors.rightMargin: 8
        elide: Text.ElideRight
        text: layer.layerType === 2 ? qsTr("Drop a material here") : layer.name
        font.bold: layer.layerType === 1
        font.italic: layer.layerType === 2
        color: layer.layerType === 0 ? (layer.shown ? "#f0f0f0" : "#909090") : "#b0b0b0"
    }
}
