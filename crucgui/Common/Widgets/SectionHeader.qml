// The title row of a section that can be folded.
import QtQuick 2.13
import CommonStyle 1.0

Rectangle {
    id: header

    property alias text: label.text
    property bool expanded: true
    property bool foldable: true

    implicitHeight: CommonStyle.rowHeight
    implicitWidth: 160
    color: mouse.containsMouse ? CommonStyle.hover : CommonStyle.raised

    Text {
        id: arrow
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        visible: header.foldable
        text: header.expanded ? "\u25be" : "\u25b8"
        color: CommonStyle.textDim
        font.family: CommonStyle.fontFamily
        font.pixelSize: CommonStyle.fontSize
    }
    SText {
        id: label
        anchors.left: header.foldable ? arrow.right : parent.left
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        font.bold: true
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: header.foldable
        onClicked: header.expanded = !header.expanded
    }
}
