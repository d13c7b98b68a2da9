// A titled section whose content folds away.
import QtQuick 2.13
import Widgets 1.0

Column {
    id: section

    property alias title: header.text
    property alias expanded: header.expanded
    property alias foldable: header.foldable
    default property alias content: body.data

    SectionHeader {
        id: header
        width: section.width
    }
    Column {
        id: body
        width: section.width
        visible: header.expanded
        topPadding: 4
        bottomPadding: 4
        spacing: 4
    }
}
