// A text entry for searches, with a button that clears it.
import QtQuick 2.13
import CommonStyle 1.0

STextField {
    id: control

    placeholderText: qsTr("Search")
    rightPadding: clearButton.width + 4

    Keys.onEscapePressed: control.clear()

    SToolButton {
        id: clearButton
        objectName: "clearSearchButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: height
        height: parent.height - 4
        visible: control.text !== ""
        glyph: "\u2715"
        font.pixelSize: CommonStyle.fontSizeSmall
        focusPolicy: Qt.NoFocus
        onClicked: control.clear()
    }
}
