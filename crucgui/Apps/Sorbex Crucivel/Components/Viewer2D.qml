// The 2D view of the current material: its channels side by side, with
// texture repeat on or off.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: viewer

    property var outputs: null
    property bool textureRepeat: false

    color: "#1e1e1e"

    function toggleRepeat() {
        textureRepeat = !textureRepeat;
    }

    Label {
        anchors.centerIn: parent
        color: "#9a9a9a"
        text: viewer.textureRepeat ? qsTr("2D view (repeated)") : qsTr("2D view")
    }
}
