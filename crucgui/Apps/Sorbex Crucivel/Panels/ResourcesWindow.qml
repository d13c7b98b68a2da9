// The resources panel in a window of its own; `closed` comes when the user
// closes it, so the main window can dock the panel again. Its cells ask the
// thumbnail generator the window is given (the main window's) for pictures.
import QtQuick 2.13
import QtQuick.Window 2.13
import CommonStyle 1.0

Window {
    id: window
    objectName: "resourcesWindow"

    property alias panel: resources
    property var thumbnailGenerator: null
    signal closed()

    title: qsTr("Resources")
    width: 720
    height: 760
    minimumWidth: 360
    minimumHeight: 400
    color: CommonStyle.panel

    onVisibleChanged: if (!visible) closed()

    ResourcesPanel {
        id: resources
        anchors.fill: parent
        undockable: false
    }
}
