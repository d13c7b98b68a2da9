// The test application's main window: it says what it sees of the program
// and, given the argument "quit-after=<ms>", ends the program cleanly.
import QtQuick 2.13
import QtQuick.Controls 2.13
import QtQuick.Window 2.13
import QQCrucivel 1.0

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    visible: true
    width: 320
    height: 200
    title: "Test Sandbox"

    property string document: "Sandbox.qml"

    QQDebugUtils { id: debugUtils }

    function quitDelay() {
        var args = Qt.application.arguments
        for (var i = 0; i < args.length; ++i) {
            if (args[i].indexOf("quit-after=") === 0)
                return parseInt(args[i].substring(11))
        }
        return -1
    }

    Timer {
        id: quitTimer
        onTriggered: Qt.quit()
    }

    Component.onCompleted: {
        console.info("test window: " + document + ", isDebugBuild: " + debugUtils.isDebugBuild()
                     + ", application: " + GUIApp.applicationName)
        var delay = quitDelay()
        if (delay >= 0) {
            quitTimer.interval = delay
            quitTimer.start()
        }
    }
}
