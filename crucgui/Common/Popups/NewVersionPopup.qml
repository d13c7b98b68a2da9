// Tells of a newer version with its release notes. "Skip this version"
// remembers it in the user settings so that it is not told again.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0
import Widgets 1.0

SPopup {
    id: popup
    objectName: "popupNewVersionWindow"
    title: qsTr("A new version is available")
    implicitWidth: 480
    implicitHeight: 380

    property string version: ""
    // Release notes as plain text: they come from outside, so no markup,
    // image or link of theirs is shown or followed.
    property string releaseNotes: ""
    property var settings: null

    signal downloadRequested()

    Column {
        width: parent.width
        spacing: CommonStyle.spacing
        SText { objectName: "newVersionText"; text: qsTr("Version %1 is ready to download.").arg(popup.version); font.bold: true }
        ScrollView {
            width: parent.width
            height: 220
            clip: true
            SText {
                objectName: "releaseNotes"
                width: popup.width - 3 * CommonStyle.margin
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
                text: popup.releaseNotes
            }
        }
    }
    buttons: [
        SButton {
            objectName: "skipVersionButton"
            text: qsTr("Skip this version")
            enabled: !!popup.settings
            onClicked: { popup.settings.latestIgnoredVersion = popup.version; popup.close() }
        },
        SButton { objectName: "laterButton"; text: qsTr("Later"); onClicked: popup.close() },
        SButton {
            objectName: "downloadButton"
            text: qsTr("Download")
            highlighted: true
            onClicked: { popup.close(); popup.downloadRequested() }
        }
    ]
}
