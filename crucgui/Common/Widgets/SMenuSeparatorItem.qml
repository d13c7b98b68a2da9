// A line between groups of menu rows.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0

MenuSeparator {
    padding: 2
    contentItem: Rectangle { implicitHeight: 1; color: CommonStyle.separator }
}
