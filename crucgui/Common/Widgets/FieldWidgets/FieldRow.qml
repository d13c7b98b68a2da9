// The label of a parameter at the left, its editor at the right. Editors
// send `previewed` while the user drags and `committed` once the edit ends.
import QtQuick 2.13
import CommonStyle 1.0
import Widgets 1.0

Item {
    id: row

    property string label: ""
    property var value
    property real labelWidth: Math.min(110, width * 0.38)
    default property alias editor: editorArea.data

    signal previewed(var value)
    signal committed(var value)

    implicitWidth: 260
    implicitHeight: Math.max(labelText.height, editorArea.childrenRect.height)

    SText {
        id: labelText
        objectName: "fieldLabel"
        width: row.labelWidth
        // A name longer than the column goes on to further lines rather
        // than lose its end ("Ambient Occlusion Intensity" in LAYERS).
        height: Math.max(CommonStyle.controlHeight, implicitHeight)
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        maximumLineCount: 3
        text: row.label
        dim: true
    }
    Item {
        id: editorArea
        anchors.left: labelText.right
        anchors.leftMargin: CommonStyle.spacing
        anchors.right: parent.right
        height: childrenRect.height
    }
}
