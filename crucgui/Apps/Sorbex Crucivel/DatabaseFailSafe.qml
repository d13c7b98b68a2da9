// Shown when the local data cannot be read (written by a version this one
// cannot read, or too large to open): says which, backs it up and restarts
// clean, or closes.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15

ApplicationWindow {
    id: failSafe
    objectName: "mainWindow"
    visible: true
    width: 600
    height: 250
    minimumWidth: 600
    minimumHeight: 250
    maximumWidth: 600
    maximumHeight: 250
    title: GUIApp.applicationDecoratedName + " " + GUIApp.applicationVersion
    color: "#2a2a2a"

    RowLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 20

        Image {
            Layout.alignment: Qt.AlignTop
            source: "WindowIcon.png"
            sourceSize.width: 64
            sourceSize.height: 64
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            Label {
                text: qsTr("Data Compatibility")
                font.pixelSize: 18
                font.bold: true
                color: "#f0f0f0"
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: "#d0d0d0"
                objectName: "failSafeReason"
                text: (AssetUtils.databaseLoadFailure() === "tooLarge"
                       ? qsTr("Your local data (projects, resources and preferences) is larger than Sorbex Crucivel can open.")
                       : qsTr("You're trying to open local data (projects, resources and preferences) with an older version of Sorbex Crucivel that is not compatible."))
                      + "\n" + qsTr("Do you want to backup your current local data and restart Sorbex Crucivel in a clean state?")
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Button {
                    objectName: "backupAndRestartButton"
                    // "&&" shows one ampersand (a single one marks a mnemonic).
                    text: qsTr("Backup && Restart")
                    onClicked: {
                        AssetUtils.backupDatabase();
                        GUIApp.reload();
                        failSafe.close();
                    }
                }
                Button {
                    objectName: "closeButton"
                    text: qsTr("Close")
                    onClicked: failSafe.close()
                }
            }
        }
    }
}
