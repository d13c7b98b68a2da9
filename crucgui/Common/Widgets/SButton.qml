// A push button with a text.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0
import Widgets.Styles 1.0

Button {
    id: control

    font.family: CommonStyle.fontFamily
    font.pixelSize: CommonStyle.fontSize
    leftPadding: 12
    rightPadding: 12

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: control.enabled ? (control.highlighted ? CommonStyle.accentText : CommonStyle.text) : CommonStyle.textDisabled
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: ControlBackground {
        hovered: control.hovered
        down: control.down
        checked: control.checked
        highlighted: control.highlighted
        enabledState: control.enabled
        color: control.highlighted && !control.down ? (control.hovered ? Qt.lighter(CommonStyle.accent, 1.1) : CommonStyle.accent)
                                                    : (control.down ? CommonStyle.pressed : control.checked ? CommonStyle.selection
                                                       : control.hovered ? CommonStyle.hover : CommonStyle.raised)
    }
}
