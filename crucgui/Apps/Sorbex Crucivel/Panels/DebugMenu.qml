// The debug menu of debug builds (Ctrl+Shift+D): the debug window, the
// evaluation graph window and a crash on purpose, for the crash capture.
import QtQuick 2.15
import QtQuick.Controls 2.15
import Utils 1.0

Menu {
    id: menu
    objectName: "debugMenu"

    signal evaluationGraphRequested()

    MenuItem {
        objectName: "debugMenu_showDebug"
        text: qsTr("Show debug window")
        checkable: true
        checked: DebugUtils.showDebug
        onTriggered: DebugUtils.showDebug = checked
    }
    MenuItem {
        objectName: "debugMenu_evaluationGraph"
        text: qsTr("Show evaluation graph")
        onTriggered: menu.evaluationGraphRequested()
    }
    MenuSeparator {}
    MenuItem {
        objectName: "debugMenu_crash"
        text: "CRASH !"
        onTriggered: {
            console.warn("User asked for a crash !");
            DebugUtils.crash();
        }
    }
}
