// The open panel of a side bar: the component of the descriptor whose name is
// `openPanel`, or nothing.
import QtQuick 2.15

Item {
    id: host

    property var panels: []
    property string openPanel: ""
    readonly property bool isOpen: openPanel !== ""
    readonly property Item panelItem: loader.item

    function componentOf(name) {
        for (var i = 0; i < panels.length; ++i)
            if (panels[i].name === name)
                return panels[i].component;
        return null;
    }

    function hasPanel(name) {
        return componentOf(name) !== null;
    }

    implicitWidth: isOpen ? 320 : 0
    visible: isOpen

    Rectangle {
        anchors.fill: parent
        color: "#303030"
    }

    Loader {
        id: loader
        objectName: "panel_" + host.openPanel
        anchors.fill: parent
        sourceComponent: host.componentOf(host.openPanel)
    }
}
