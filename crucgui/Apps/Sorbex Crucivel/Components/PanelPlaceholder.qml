// A side panel with its title only.
import QtQuick 2.15
import QtQuick.Controls 2.15

Item {
    property string title: ""

    Label {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 12
        text: parent.title
        font.bold: true
        color: "#e0e0e0"
    }
}
