// What code below the interface tells the user without asking: one
// information box at a time, titled by its message type, closed with OK.
import QtQuick 2.13
import QtQuick.Controls 2.13
import QQCrucivel 1.0
import CommonStyle 1.0
import Widgets 1.0

SPopup {
    id: popup
    objectName: "informationPopup"

    // A MessagingService item.
    property var service: null
    readonly property bool shown: service !== null && service.informationVisible

    title: {
        switch (service ? service.informationType : CrucGUIMessageCodes.TYPE_INFO) {
        case CrucGUIMessageCodes.TYPE_SUCCESS: return qsTr("Success")
        case CrucGUIMessageCodes.TYPE_WARNING: return qsTr("Warning")
        case CrucGUIMessageCodes.TYPE_ERROR: return qsTr("Error")
        default: return qsTr("Info")
        }
    }
    implicitWidth: 520

    onShownChanged: if (shown) open(); else close()
    Component.onCompleted: if (shown) open()
    // Escape, the title's close button and OK all end here; the service
    // then shows what waits behind.
    onClosed: if (service && service.informationVisible) service.informationVisible = false

    SText {
        objectName: "informationText"
        width: parent.width
        text: popup.service ? popup.service.information : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }
    buttons: [
        SButton {
            objectName: "informationOkButton"
            text: qsTr("OK")
            highlighted: true
            onClicked: popup.close()
        }
    ]
}
