// Messages for the user at the bottom of the window: a text that fades
// after a while, errors in red.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: messaging

    property string text: ""
    property bool isError: false

    function show(message, error) {
        text = message;
        isError = error === true;
        hideTimer.restart();
    }

    objectName: "messaging"
    visible: text !== ""
    height: 32
    width: label.implicitWidth + 32
    radius: 4
    color: isError ? "#7a1f1f" : "#2f4f2f"

    Label {
        id: label
        objectName: "messagingText"
        anchors.centerIn: parent
        color: "white"
        text: messaging.text
    }

    Timer {
        id: hideTimer
        interval: 8000
        onTriggered: messaging.text = ""
    }
}
