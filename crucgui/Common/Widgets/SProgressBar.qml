// A thin progress bar.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0

ProgressBar {
    id: control

    implicitHeight: 6
    implicitWidth: 120
    background: Rectangle { radius: 3; color: CommonStyle.field; border.color: CommonStyle.border }
    contentItem: Item {
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 3
            color: CommonStyle.accent
        }
    }
}
