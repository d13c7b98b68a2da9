// Who made the program and with what: its name, version and the free
// software it is built on.
import QtQuick 2.13
import CommonStyle 1.0
import Widgets 1.0

SPopup {
    id: popup
    objectName: "popupAboutWindow"
    title: qsTr("About")
    implicitWidth: 440

    property string applicationName: ""
    property string version: ""

    Column {
        width: parent.width
        spacing: CommonStyle.spacing
        SText { objectName: "aboutName"; text: popup.applicationName; font.pixelSize: CommonStyle.fontSizeHeading + 4; font.bold: true }
        SText { objectName: "aboutVersion"; text: qsTr("Version %1").arg(popup.version); dim: true }
        Item { width: 1; height: CommonStyle.spacing }
        SText {
            width: parent.width
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            text: qsTr("Makes physically based materials from photographs, scans and procedural graphs.")
        }
        SText {
            width: parent.width
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            dim: true
            font.pixelSize: CommonStyle.fontSizeSmall
            text: qsTr("Built with Qt. Texts are set in the DejaVu fonts (Bitstream Vera licence).")
        }
    }
    buttons: [
        SButton { objectName: "closeAboutButton"; text: qsTr("Close"); highlighted: true; onClicked: popup.close() }
    ]
}
