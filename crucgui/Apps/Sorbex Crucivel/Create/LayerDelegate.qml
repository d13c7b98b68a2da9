// One layer of the stack: its name, its nested layers below it.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: layer

    property string name: ""
    property int depth: 0
    property bool selected: false

    objectName: "layer_" + name
    implicitHeight: 32
    color: selected ? "#3d5a80" : "#3a3a3a"
    radius: 3

    Label {
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: 10 + 16 * layer.depth
        text: layer.name
        color: "#f0f0f0"
    }
}
