// A window in which user-interface elements are tried out on their own.
import QtQuick 2.13
import QtQuick.Controls 2.13
import QtQuick.Window 2.13

ApplicationWindow {
    objectName: "mainWindow"
    visible: true
    width: 1024
    height: 768
    title: GUIApp.applicationName + " Sandbox"
}
