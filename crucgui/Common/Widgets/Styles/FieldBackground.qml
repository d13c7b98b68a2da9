// The background of a text entry.
import QtQuick 2.13
import CommonStyle 1.0

Rectangle {
    property bool focused: false

    implicitHeight: CommonStyle.controlHeight
    implicitWidth: 120
    radius: CommonStyle.radius
    color: CommonStyle.field
    border.width: 1
    border.color: focused ? CommonStyle.accent : CommonStyle.border
}
