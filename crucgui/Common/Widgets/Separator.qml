// A thin line between groups; horizontal unless `vertical`.
import QtQuick 2.13
import CommonStyle 1.0

Rectangle {
    property bool vertical: false

    implicitWidth: vertical ? 1 : 20
    implicitHeight: vertical ? 20 : 1
    color: CommonStyle.separator
}
