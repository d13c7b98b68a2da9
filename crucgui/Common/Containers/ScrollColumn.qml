// A column of items that scrolls vertically when it is taller than its view.
import QtQuick 2.13
import CommonStyle 1.0
import Widgets 1.0

Flickable {
    id: view

    default property alias content: column.data
    property alias spacing: column.spacing

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: SScrollBar {}

    Column {
        id: column
        width: view.width - CommonStyle.scrollBarWidth
        spacing: CommonStyle.spacing
    }
}
