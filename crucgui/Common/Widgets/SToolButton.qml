// A square button showing a glyph, with the tooltip of its action.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0
import Widgets.Styles 1.0

ToolButton {
    id: control

    property string glyph: ""
    property string toolTipText: ""

    implicitWidth: CommonStyle.controlHeight
    implicitHeight: CommonStyle.controlHeight
    font.family: CommonStyle.fontFamily
    font.pixelSize: CommonStyle.fontSizeTitle

    ToolTip.visible: hovered && toolTipText !== ""
    ToolTip.delay: 600
    ToolTip.text: toolTipText

    contentItem: Text {
        text: control.glyph !== "" ? control.glyph : control.text
        font: control.font
        color: !control.enabled ? CommonStyle.textDisabled : control.checked ? CommonStyle.accentText : CommonStyle.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: ControlBackground {
        hovered: control.hovered
        down: control.down
        checked: control.checked
        enabledState: control.enabled
        border.width: control.checked ? 1 : 0
        color: control.down ? CommonStyle.pressed : control.checked ? CommonStyle.selection
             : control.hovered ? CommonStyle.hover : "transparent"
    }
}
