// Shown when the asset library could not be read.
import QtQuick 2.13
import QtQuick.Controls 2.13
import QtQuick.Layouts 1.13
import QtQuick.Window 2.13

ApplicationWindow {
    id: failSafe
    objectName: "mainWindow"
    visible: true
    width: 520
    height: 200
    title: GUIApp.applicationName

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: qsTr("Your library could not be loaded.")
        }
        Button {
            Layout.alignment: Qt.AlignRight
            text: qsTr("Quit")
            onClicked: failSafe.close()
        }
    }
}
