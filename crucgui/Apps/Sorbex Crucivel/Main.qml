// The main window of the desktop program.
import QtQuick 2.13
import QtQuick.Controls 2.13
import QtQuick.Window 2.13

ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    visible: true
    width: 1280
    height: 800
    title: GUIApp.applicationName

    Component.onCompleted: GUIApp.windowApplicationShown()
}
