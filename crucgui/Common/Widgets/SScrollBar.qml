// A slim scroll bar.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0

ScrollBar {
    id: bar

    implicitWidth: CommonStyle.scrollBarWidth
    implicitHeight: CommonStyle.scrollBarWidth
    contentItem: Rectangle {
        radius: width / 2
        color: bar.pressed ? CommonStyle.textDim : CommonStyle.border
        opacity: bar.size < 1.0 ? 1.0 : 0.0
    }
}
