// Asks for a text, such as a name; `accepted` carries it. An empty text
// cannot be accepted.
import QtQuick 2.13
import CommonStyle 1.0
import Widgets 1.0

SPopup {
    id: popup

    property string label: ""
    property alias value: field.text
    property string acceptText: qsTr("OK")

    signal accepted(string value)

    onOpened: { field.forceActiveFocus(); field.selectAll() }

    function accept() {
        if (field.text.trim() === "")
            return
        const value = field.text.trim()
        close()
        accepted(value)
    }

    Column {
        width: parent.width
        spacing: CommonStyle.spacing
        SText { text: popup.label; visible: text !== ""; width: parent.width }
        STextField {
            id: field
            objectName: "textInputField"
            width: parent.width
            onAccepted: popup.accept()
        }
    }
    buttons: [
        SButton { text: qsTr("Cancel"); onClicked: popup.close() },
        SButton {
            objectName: "acceptButton"
            text: popup.acceptText
            highlighted: true
            enabled: field.text.trim() !== ""
            onClicked: popup.accept()
        }
    ]
}
