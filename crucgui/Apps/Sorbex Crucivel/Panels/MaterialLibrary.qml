// The strip of materials at the bottom of the main window: the materials of
// a collection by name, opened by a double click, dragged onto the stack or the
// viewport, with a context menu that shows their name, path, category and
// author and removes them from the collection after confirming.
import QtQuick 2.13
import QtQuick.Controls 2.13
import QtQuick.Window 2.13
import QQCrucivel 1.0
import CommonStyle 1.0
import Popups 1.0
import Sorbex 1.0
import Utils 1.0
import Widgets 1.0

Rectangle {
    id: library
    objectName: "materialLibrary"

    property var collectionRef: AssetUtils.getDefaultLibraryCollectionRef()
    property string title: collectionInfo.isValid ? collectionInfo.displayName : ""
    property int thumbnailSize: 72
    readonly property alias count: strip.count

    signal materialActivated(var assetRef, var collectionRef)

    function requestRemoval(assetRef, name) {
        confirmation.assetRef = assetRef
        confirmation.text = qsTr("Are you sure you want to remove material \"%1\" from the current collection?").arg(name)
        confirmation.open()
    }

    color: CommonStyle.panel
    implicitHeight: 150

    QQAssetInfo { id: collectionInfo; assetRef: library.collectionRef }
    QQAssetInfo { id: menuInfo; assetRef: contextMenu.assetRef }
    QQAssetDatabase {
        id: database
        filter: QQAssetDatabase.ALL_MATERIALS
        collectionAssetRef: library.collectionRef
        Component.onCompleted: sort(QQAssetDatabase.SORT_TYPE_NAME)
    }

    Rectangle {
        id: header
        width: parent.width
        height: CommonStyle.rowHeight
        color: CommonStyle.background
        SText {
            objectName: "libraryTitle"
            anchors.left: parent.left
            anchors.leftMargin: CommonStyle.margin
            anchors.verticalCenter: parent.verticalCenter
            text: library.title + "  (" + strip.count + ")"
            font.bold: true
        }
    }
    ListView {
        id: strip
        objectName: "libraryStrip"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 4
        orientation: ListView.Horizontal
        spacing: 4
        clip: true
        model: database.assets
        currentIndex: -1
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.horizontal: SScrollBar {}
        delegate: AssetThumbnail {
            objectName: "libraryMaterial_" + displayNameRole
            height: strip.height - 10
            width: height - CommonStyle.rowHeight
            imageSize: width - 8
            assetRef: assetRefRole
            name: displayNameRole
                valid: isValidRole === undefined ? true : isValidRole
            selected: ListView.isCurrentItem
            dragKey: DragKeys.material
            onClicked: strip.currentIndex = index
            onDoubleClicked: library.materialActivated(assetRef, library.collectionRef)
            onContextMenuRequested: {
                strip.currentIndex = index
                contextMenu.assetRef = assetRef
                contextMenu.name = name
                contextMenu.popup(this, x, y)
            }
        }
        SText {
            anchors.centerIn: parent
            visible: strip.count === 0
            text: qsTr("No material in this collection")
            dim: true
        }
    }

    SMenu {
        id: contextMenu
        objectName: "materialContextMenu"
        property var assetRef: null
        property string name: ""
        function metadataText(item) { return item && item.value !== undefined && item.value !== null ? item.value.toString() : "" }
        // As wide as its longest row, within the window: a file's path is
        // read whole, and one longer than the window loses its middle.
        width: Math.min(Math.max(implicitWidth, leftPadding + rightPadding
                                 + Math.max(nameRow.implicitWidth, pathRow.implicitWidth, categoryRow.implicitWidth,
                                            authorRow.implicitWidth)),
                        library.Window.window ? library.Window.window.width - 2 * margins : implicitWidth)
        margins: 8

        SMenuItem { id: nameRow; objectName: "menuName"; enabled: false; text: qsTr("Name") + ": " + contextMenu.name }
        SMenuItem {
            id: pathRow
            objectName: "menuPath"
            enabled: false
            elide: Text.ElideMiddle
            text: qsTr("Path") + ": " + (menuInfo.isValid ? Utils.urlToPath(menuInfo.fileUrl) : "")
        }
        SMenuItem {
            id: categoryRow
            objectName: "menuCategory"
            enabled: false
            text: qsTr("Category") + ": " + (menuInfo.metadata ? contextMenu.metadataText(menuInfo.metadata.category) : "")
        }
        SMenuItem {
            id: authorRow
            objectName: "menuAuthor"
            enabled: false
            text: qsTr("Author") + ": " + (menuInfo.metadata ? contextMenu.metadataText(menuInfo.metadata.author) : "")
        }
        SMenuSeparatorItem {}
        SMenuItem {
            objectName: "menuRemove"
            text: qsTr("Remove from the collection")
            onTriggered: library.requestRemoval(contextMenu.assetRef, contextMenu.name)
        }
    }
    ConfirmationPopup {
        id: confirmation
        objectName: "materialRemovalConfirmation"
        property var assetRef: null
        title: qsTr("Confirm material removal")
        acceptText: qsTr("Remove")
        rejectText: qsTr("Cancel")
        onAccepted: {
            AssetUtils.removeAssetFromCollection(library.collectionRef, assetRef)
            database.updateDataAndResetSort()
        }
    }
}
