// A tab of a tab bar.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0

TabButton {
    id: control

    font.family: CommonStyle.fontFamily
    font.pixelSize: CommonStyle.fontSize
    contentItem: Text {
        text: control.text
        font: control.font
        color: control.checked ? CommonStyle.text : CommonStyle.textDim
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: CommonStyle.headerHeight
        color: control.checked ? CommonStyle.panel : control.hovered ? CommonStyle.hover : CommonStyle.background
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            color: control.checked ? CommonStyle.accent : "transparent"
        }
    }
}
