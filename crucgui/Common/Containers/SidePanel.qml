// A side panel: its title bar above its content.
import QtQuick 2.13
import CommonStyle 1.0
import Widgets 1.0

Rectangle {
    id: panel

    property string title: ""
    // Extra controls at the right of the title bar.
    property alias headerTools: tools.data
    default property alias content: body.data

    color: CommonStyle.panel
    implicitWidth: 300
    implicitHeight: 400

    Rectangle {
        id: titleBar
        width: parent.width
        height: CommonStyle.headerHeight
        color: CommonStyle.background
        SText {
            objectName: "panelTitle"
            anchors.left: parent.left
            anchors.leftMargin: CommonStyle.margin
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: tools.left
            text: panel.title
            font.pixelSize: CommonStyle.fontSizeTitle
            font.bold: true
        }
        Row {
            id: tools
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
        }
        Separator { anchors.bottom: parent.bottom; width: parent.width }
    }
    Item {
        id: body
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
