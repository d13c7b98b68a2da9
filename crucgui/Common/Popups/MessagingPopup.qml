// The yes-or-no questions that code below the interface asks through the
// messaging service. The service's caller waits until the popup closes, by
// whatever means, and then reads the answer: it is reset to "no" when the
// popup opens, so only the primary button answers "yes".
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0
import Widgets 1.0

ConfirmationPopup {
    id: popup
    objectName: "messagingPopup"

    // A MessagingService item.
    property var service: null

    function showTextsOf(key) {
        if (key === "ImportProjectWithUnavailableAsset") {
            title = qsTr("Unavailable features")
            text = qsTr("You're trying to import a project that contains materials with unsupported filters on your hardware.\nDo you want to import this project and disable those unsupported filters?")
            acceptText = qsTr("Continue")
            rejectText = qsTr("Quit")
        }
    }

    Connections {
        target: popup.service
        function onMessageChanged() { popup.showTextsOf(popup.service.message) }
        // An assignment, not a binding: the popup hides itself when closed.
        function onPopupVisibleChanged() { popup.visible = popup.service.popupVisible }
    }
    Component.onCompleted: {
        if (!service)
            return
        showTextsOf(service.message)
        if (service.popupVisible)
            open()
    }

    onOpened: if (service) service.confirmationResult = false
    onAccepted: if (service) service.confirmationResult = true
    onRejected: if (service) service.confirmationResult = false
    onClosed: if (service) service.popupVisible = false
}
