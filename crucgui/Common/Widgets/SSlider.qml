// A horizontal slider. `previewed` follows the handle while it is dragged,
// `committed` comes once when it is released (or on a click).
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0

Slider {
    id: control

    signal previewed(real value)
    signal committed(real value)

    implicitHeight: CommonStyle.controlHeight
    implicitWidth: 140
    live: true

    onMoved: if (pressed) previewed(value); else committed(value)
    onPressedChanged: if (!pressed) committed(value)

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        width: control.availableWidth
        height: 4
        radius: 2
        color: CommonStyle.field
        border.color: CommonStyle.border
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: control.enabled ? CommonStyle.accent : CommonStyle.textDisabled
        }
    }
    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        width: 12
        height: 12
        radius: 6
        color: control.pressed ? CommonStyle.text : CommonStyle.textDim
        border.color: CommonStyle.border
    }
}
