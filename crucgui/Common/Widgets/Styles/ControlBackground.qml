// The background of a clickable control in its states.
import QtQuick 2.13
import CommonStyle 1.0

Rectangle {
    property bool hovered: false
    property bool down: false
    property bool checked: false
    property bool highlighted: false
    property bool enabledState: true

    implicitHeight: CommonStyle.controlHeight
    implicitWidth: 60
    radius: CommonStyle.radius
    opacity: enabledState ? 1.0 : 0.5
    color: down ? CommonStyle.pressed
              : checked || highlighted ? CommonStyle.selection
              : hovered ? CommonStyle.hover
              : CommonStyle.raised
    border.width: 1
    border.color: checked || highlighted ? CommonStyle.accent : CommonStyle.border
}
