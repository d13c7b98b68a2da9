// A pop-up menu in the style.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0

Menu {
    id: menu

    font.family: CommonStyle.fontFamily
    font.pixelSize: CommonStyle.fontSize
    padding: 2
    delegate: SMenuItem {}

    background: Rectangle {
        implicitWidth: 180
        color: CommonStyle.raised
        border.color: CommonStyle.border
        radius: CommonStyle.radius
    }
}
