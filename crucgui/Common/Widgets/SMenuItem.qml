// One row of a menu.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0

MenuItem {
    id: item

    // Where a row too long for its menu is cut.
    property int elide: Text.ElideRight

    implicitHeight: CommonStyle.rowHeight
    font.family: CommonStyle.fontFamily
    font.pixelSize: CommonStyle.fontSize

    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: item.checkable ? 18 : 6
        text: item.text
        font: item.font
        color: item.enabled ? CommonStyle.text : CommonStyle.textDisabled
        verticalAlignment: Text.AlignVCenter
        elide: item.elide
    }
    indicator: Text {
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        visible: item.checkable && item.checked
        text: "\u2713"
        color: CommonStyle.accent
        font.family: CommonStyle.fontFamily
        font.pixelSize: CommonStyle.fontSize
    }
    background: Rectangle {
        color: item.highlighted ? CommonStyle.selection : "transparent"
        radius: CommonStyle.radius
    }
}
