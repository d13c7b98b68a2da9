// The EXPORT panel: the current material written as one image per channel,
// "<name>_<usage>.<format>" in the chosen folder at the chosen resolution.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.15

Item {
    id: panel

    // The document to export (a QQStackDocument).
    property var document: null
    property var userSettings: null
    readonly property var formats: ["png", "jpg", "tif"]
    readonly property var resolutions: [9, 10, 11, 12]
    property string status: ""
    property bool statusIsError: false

    signal exported(bool success, string message)

    function settingsValue(name, fallback) {
        return userSettings && userSettings.settings && userSettings.settings[name] ? userSettings.settings[name]
                                                                                    : fallback;
    }

    function startExport() {
        if (!document)
            return;
        status = qsTr("Exporting…");
        statusIsError = false;
        var format = formats[formatBox.currentIndex];
        var log2Res = resolutions[resolutionBox.currentIndex];
        if (userSettings && userSettings.settings) {
            userSettings.settings.exportPath = folderField.text;
            userSettings.settings.exportFormat = format;
            userSettings.settings.exportLog2Res = log2Res;
        }
        document.exportImages(folderField.text, nameField.text, format, log2Res);
    }

    Connections {
        target: panel.document
        function onExportFinished(success, files, message) {
            panel.status = message;
            panel.statusIsError = !success;
            panel.exported(success, message);
        }
    }

    FileDialog {
        id: folderDialog
        title: qsTr("Please select the export folder")
        selectFolder: true
        onAccepted: folderField.text = folderDialog.folder.toString().replace(/^file:\/\//, "")
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        Label {
            text: qsTr("EXPORT")
            font.bold: true
            color: "#e0e0e0"
        }

        Label { text: qsTr("Folder"); color: "#c0c0c0" }
        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: folderField
                objectName: "exportFolderField"
                Layout.fillWidth: true
                selectByMouse: true
                text: panel.settingsValue("exportPath", "")
            }
            Button {
                objectName: "exportBrowseButton"
                text: qsTr("…")
                onClicked: folderDialog.open()
            }
        }

        Label { text: qsTr("Name"); color: "#c0c0c0" }
        TextField {
            id: nameField
            objectName: "exportNameField"
            Layout.fillWidth: true
            selectByMouse: true
            text: "material"
        }

        Label { text: qsTr("Format"); color: "#c0c0c0" }
        ComboBox {
            id: formatBox
            objectName: "exportFormatBox"
            Layout.fillWidth: true
            model: ["PNG", "JPEG", "TIFF"]
            currentIndex: Math.max(0, panel.formats.indexOf(panel.settingsValue("exportFormat", "png")))
        }

        Label { text: qsTr("Resolution"); color: "#c0c0c0" }
        ComboBox {
            id: resolutionBox
            objectName: "exportResolutionBox"
            Layout.fillWidth: true
            model: ["512", "1024", "2048", "4096"]
            currentIndex: Math.max(0, panel.resolutions.indexOf(panel.settingsValue("exportLog2Res", 11)))
        }

        Button {
            objectName: "exportButton"
            Layout.fillWidth: true
            text: panel.document && panel.document.isExporting ? qsTr("Exporting…") : qsTr("Export")
            enabled: panel.document !== null && !panel.document.isExporting && panel.document.tempPresetRef !== null
            onClicked: panel.startExport()
        }

        Label {
            objectName: "exportStatus"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: panel.statusIsError ? "#ff8080" : "#a0e0a0"
            text: panel.status
        }

        Item { Layout.fillHeight: true }
    }
}
