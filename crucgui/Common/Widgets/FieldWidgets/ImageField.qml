// An image input: the chosen file's name and a button that asks for a file.
import QtQuick 2.13
import CommonStyle 1.0
import Widgets 1.0
import Utils 1.0

FieldRow {
    id: row

    signal browseRequested()

    Row {
        width: parent.width
        spacing: CommonStyle.spacing
        SText {
            objectName: "imageName"
            width: parent.width - browse.width - parent.spacing
            height: CommonStyle.controlHeight
            // The value is the image's file URL; an empty one names no image.
            readonly property string fileName: row.value ? Utils.baseName(row.value) : ""
            text: fileName.length > 0 ? fileName : qsTr("No image")
            dim: fileName.length === 0
        }
        SButton {
            id: browse
            objectName: "browseButton"
            text: qsTr("Choose\u2026")
            onClicked: row.browseRequested()
        }
    }
}
