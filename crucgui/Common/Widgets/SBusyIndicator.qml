// A spinning arc while something works.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0

BusyIndicator {
    id: control

    implicitWidth: 32
    implicitHeight: 32
    contentItem: Item {
        Rectangle {
            id: ring
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 3
            border.color: CommonStyle.border
            visible: control.running
        }
        Rectangle {
            width: 6
            height: 6
            radius: 3
            color: CommonStyle.accent
            x: parent.width / 2 - 3
            y: 0
            visible: control.running
            transform: Rotation {
                origin.x: 3
                origin.y: ring.height / 2
                NumberAnimation on angle { from: 0; to: 360; duration: 1000; loops: Animation.Infinite; running: control.running }
            }
        }
    }
}
