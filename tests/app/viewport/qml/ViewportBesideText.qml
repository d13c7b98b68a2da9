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
        // Pictures compared with references and with each other: drawn as the
        // settings ask whatever the machine's load (the budget's own cases
        // give it back its 150 ms).
        frameBudgetMilliseconds: 3600000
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
