// The file menu: projects, photographs, the log, bug reports, preferences and
// quitting.
import QtQuick 2.15
import QtQuick.Controls 2.15

Menu {
    id: menu

    signal newProjectRequested()
    signal openProjectRequested()
    signal importPhotographsRequested()
    signal exportLogRequested()
    signal preferencesRequested()
    signal quitRequested()

    MenuItem {
        objectName: "fileMenu_newProject"
        text: qsTr("New project")
        onTriggered: menu.newProjectRequested()
    }
    MenuItem {
        objectName: "fileMenu_openProject"
        text: qsTr("Open project…")
        onTriggered: menu.openProjectRequested()
    }
    MenuSeparator {}
    MenuItem {
        objectName: "fileMenu_importPhotographs"
        text: qsTr("Import photographs…")
        onTriggered: menu.importPhotographsRequested()
    }
    MenuSeparator {}
    MenuItem {
        objectName: "fileMenu_exportLog"
        text: qsTr("Export log…")
        onTriggered: menu.exportLogRequested()
    }
    MenuItem {
        objectName: "fileMenu_reportBug"
        text: qsTr("Report a bug…")
        // The dialog runs an event loop of its own until it closes: started
        // from the handler, the menu would stay drawn open behind it.
        onTriggered: Qt.callLater(function () { GUIApp.showBugReportGui() })
    }
    MenuItem {
        objectName: "fileMenu_preferences"
        text: qsTr("Preferences…")
        onTriggered: menu.preferencesRequested()
    }
    MenuSeparator {}
    MenuItem {
        objectName: "fileMenu_quit"
        text: qsTr("Quit")
        onTriggered: menu.quitRequested()
    }
}
