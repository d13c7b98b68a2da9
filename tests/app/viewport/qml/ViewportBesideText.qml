import QtQuick 2.15
import Sorbex 1.0

// The viewport beside a line of text, as the program lays them out: both
// drawn by the same window.
Rectangle {
    color: "#202020"
    SorbexViewportQt3D {
        objectName: "viewport"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: parent.width * 2 / 3
        axisVisible: false
    }
    Text {
        objectName: "label"
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: parent.width / 3
        wrapMode: Text.WrapAnywhere
        color: "white"
        font.pixelSize: 18
        text: "Base colour Roughness Metallic Normal Height Opacity 0123456789"
    }
}
