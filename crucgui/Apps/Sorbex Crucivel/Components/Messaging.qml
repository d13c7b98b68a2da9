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

    // Where the message may stand, in its parent's coordinates: the window's
    // middle, between the side panels, which it would otherwise cover (a
    // long message hid LAYERS' hint at the panel's foot while it stood).
    property real areaLeft: 0
    property real areaRight: parent ? parent.width : 1296
    // A long message (one naming folders, say) wraps within that area,
    // centred on the window, instead of running past its sides.
    readonly property real maximumTextWidth: {
        var middle = parent ? parent.width / 2 : (areaLeft + areaRight) / 2;
        var room = 2 * Math.min(middle - areaLeft, areaRight - middle) - 48;
        return Math.max(200, Math.min(room, (parent ? parent.width : 1296) - 96));
    }

    objectName: "messaging"
    visible: text !== ""
    height: Math.max(32, label.height + 14)
    width: label.width + 32
    radius: 4
    color: isError ? "#7a1f1f" : "#2f4f2f"

    Label {
        textFormat: Text.PlainText
        id: label
        objectName: "messagingText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, messaging.maximumTextWidth)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: "white"
        text: messaging.text
    }

    Timer {
        id: hideTimer
        interval: 8000
        onTriggered: messaging.text = ""
    }
}
