// A check box with its label.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0

CheckBox {
    id: control

    font.family: CommonStyle.fontFamily
    font.pixelSize: CommonStyle.fontSize
    spacing: CommonStyle.spacing
    padding: 2
    // The lines a long label may take before it loses its end; a box that
    // allows more than one grows to hold them when its height follows
    // implicitContentHeight.
    property int labelLines: 1

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 2
        color: control.checked ? CommonStyle.accent : CommonStyle.field
        border.color: control.checked ? CommonStyle.accent : CommonStyle.border
        opacity: control.enabled ? 1.0 : 0.5
        Text {
            anchors.centerIn: parent
            visible: control.checkState !== Qt.Unchecked
            text: control.checkState === Qt.PartiallyChecked ? "\u2013" : "\u2713"
            color: CommonStyle.accentText
            font.family: CommonStyle.fontFamily
            font.pixelSize: 12
        }
    }
    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: control.enabled ? CommonStyle.text : CommonStyle.textDisabled
        verticalAlignment: Text.AlignVCenter
        wrapMode: control.labelLines > 1 ? Text.Wrap : Text.NoWrap
        maximumLineCount: control.labelLines
        elide: Text.ElideRight
    }
}
