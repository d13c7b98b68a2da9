// Before a bug report: what helps, and the log file that goes with it.
// `reportRequested` opens the report form.
import QtQuick 2.13
import CommonStyle 1.0
import Widgets 1.0

SPopup {
    id: popup
    objectName: "bugReportPopup"
    title: qsTr("Report a problem")
    implicitWidth: 460

    property string logFilePath: ""

    signal reportRequested()

    Column {
        width: parent.width
        spacing: CommonStyle.spacing
        SText {
            width: parent.width
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            text: qsTr("Describe what you did, what you expected and what happened instead. The log of this session is attached to the report.")
        }
        SText {
            objectName: "logFilePath"
            width: parent.width
            visible: popup.logFilePath !== ""
            text: qsTr("Log: %1").arg(popup.logFilePath)
            dim: true
            elide: Text.ElideMiddle
        }
    }
    buttons: [
        SButton { text: qsTr("Cancel"); onClicked: popup.close() },
        SButton {
            objectName: "openReportButton"
            text: qsTr("Write the report\u2026")
            highlighted: true
            onClicked: { popup.close(); popup.reportRequested() }
        }
    ]
}
