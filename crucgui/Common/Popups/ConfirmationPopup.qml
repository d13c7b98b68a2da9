// Asks a yes-or-no question; `accepted` or `rejected` tells the answer
// before the popup closes, so a handler of `closed` sees it given.
import QtQuick 2.13
import CommonStyle 1.0
import Widgets 1.0

SPopup {
    id: popup

    property string text: ""
    property string acceptText: qsTr("Yes")
    property string rejectText: qsTr("No")

    signal accepted()
    signal rejected()

    SText {
        objectName: "confirmationText"
        width: parent.width
        text: popup.text
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
    }
    buttons: [
        SButton {
            objectName: "rejectButton"
            text: popup.rejectText
            onClicked: { popup.rejected(); popup.close() }
        },
        SButton {
            objectName: "acceptButton"
            text: popup.acceptText
            highlighted: true
            onClicked: { popup.accepted(); popup.close() }
        }
    ]
}
