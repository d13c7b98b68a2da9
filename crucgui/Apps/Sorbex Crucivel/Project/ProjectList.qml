// The projects of the library, the most recently changed first; a click
// selects one, a double click (or Return) opens it.
import QtQuick 2.13
import QtQuick.Controls 2.13
import QQCrucivel 1.0
import CommonStyle 1.0
import Widgets 1.0

ListView {
    id: list
    objectName: "projectList"

    readonly property var currentProjectRef: currentItem ? currentItem.reference : null

    signal projectOpened(var projectRef)

    clip: true
    currentIndex: -1
    boundsBehavior: Flickable.StopAtBounds
    keyNavigationEnabled: true
    ScrollBar.vertical: SScrollBar {}
    model: database.assets

    QQAssetDatabase {
        id: database
        filter: QQAssetDatabase.PROJECTS
        collectionAssetRef: AssetUtils.getProjectsCollectionRef()
        Component.onCompleted: sort(QQAssetDatabase.SORT_LAST_MODIFICATION_DATE, Qt.DescendingOrder)
    }

    delegate: Rectangle {
        id: row
        objectName: "project_" + displayNameRole
        readonly property var reference: assetRefRole
        width: list.width
        height: 44
        color: ListView.isCurrentItem ? CommonStyle.selection : mouse.containsMouse ? CommonStyle.hover : "transparent"
        QQAssetInfo { id: info; assetRef: row.reference }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            x: CommonStyle.margin
            width: parent.width - 2 * CommonStyle.margin
            SText { width: parent.width; text: displayNameRole; font.bold: true }
            SText {
                objectName: "projectDescription"
                width: parent.width
                dim: true
                font.pixelSize: CommonStyle.fontSizeSmall
                text: info.metadata && info.metadata.description && info.metadata.description.value
                      ? info.metadata.description.value : qsTr("No description")
            }
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: { list.currentIndex = index; list.forceActiveFocus() }
            onDoubleClicked: list.projectOpened(row.reference)
        }
    }
    Keys.onReturnPressed: if (currentItem) projectOpened(currentItem.reference)

    SText {
        anchors.centerIn: parent
        visible: list.count === 0
        text: qsTr("No project yet")
        dim: true
    }
}
