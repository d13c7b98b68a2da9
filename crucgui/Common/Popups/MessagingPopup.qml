// The yes-or-no questions that code below the interface asks through the
// messaging service: shown while the service asks, the answer written back.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0
import Widgets 1.0

ConfirmationPopup {
    id: popup
    objectName: "messagingPopup"

    // A MessagingService item.
    property var service: null

    title: qsTr("Question")
    text: service ? service.message : ""
    closePolicy: Popup.NoAutoClose

    Connections {
        target: popup.service
        function onPopupVisibleChanged() {
            if (popup.service.popupVisible)
                popup.open()
            else
                popup.close()
        }
    }
    Component.onCompleted: if (service && service.popupVisible) open()

    onAccepted: answer(true)
    onRejected: answer(false)

    function answer(result) {
        if (!service)
            return
        service.confirmationResult = result
        service.popupVisible = false
    }
}
