// RESOURCES: the collections of the library as trees (the user's collections,
// the starter materials and the linked folders), a search that narrows the
// trees and the thumbnail grid, and the grid of the current collection's
// assets with a type filter and a sort. The user adds sub-collections, files
// and linked folders and removes assets and collections after confirming.
import QtQuick 2.13
import QtQuick.Dialogs 1.3
import QQCrucivel 1.0
import CommonStyle 1.0
import Containers 1.0
import Popups 1.0
import Sorbex 1.0
import Utils 1.0
import Widgets 1.0

SidePanel {
    id: panel
    objectName: "RESOURCES"
    title: qsTr("RESOURCES")

    property var libraryRootRef: AssetUtils.getDefaultLibraryCollectionRef()
    property var starterRootRef: AssetUtils.getDefaultResourceCollectionRef()
    property var linkedRootRef: AssetUtils.getLinkedFoldersCollectionRef()
    property var currentCollectionRef: libraryRootRef
    readonly property var currentAssetRef: grid.currentAssetRef
    readonly property alias searchText: searchField.text
    readonly property alias assetCount: grid.count
    // What the grid lists (Materials, Filters, Images, Everything): the
    // window hands the user's choice to the panel it makes next.
    property alias typeIndex: typeFilter.currentIndex
    // Sub-collections and files go into the user's collections and the
    // linked folders only.
    readonly property bool currentIsEditable: isUnder(currentCollectionRef, libraryRootRef)
    property bool undockable: true

    signal materialActivated(var assetRef, var collectionRef)
    // Files chosen in Add files that a collection does not take: the
    // window says so, as nothing shows for them.
    signal filesNotAdded(string message)
    signal undockRequested()

    function isUnder(reference, root) {
        if (!reference || !root)
            return false
        return AssetUtils.compareAssetRefs(reference, root) || AssetUtils.isAssetRefChildOfParentRef(reference, root)
    }
    // Adds files to the current collection: archives (and the archives of
    // folders) with their materials, photographs as images; the count added.
    // Images added while the grid lists materials or filters only are shown.
    function addUrls(urls) {
        if (!currentIsEditable)
            return 0
        const list = []
        for (let i = 0; i < urls.length; ++i)
            list.push(urls[i].toString())
        const archives = AssetUtils.addFilesToCollection(currentCollectionRef, list, true)
        const images = AssetUtils.addImagesToCollection(currentCollectionRef, list)
        if (images > 0 && typeFilter.currentIndex < 2)
            typeFilter.currentIndex = archives > 0 ? 3 : 2
        database.updateDataAndResetSort()
        return archives + images
    }
    // The files dialog offers what a collection takes: material archives
    // (a photograph becomes a material in Create, through its import).
    function filesDialogFilters() {
        return [qsTr("Materials (*.vgrar)"), qsTr("All files (*)")]
    }
    // The dialog's files: the archives added, the others named in the
    // window's message.
    function addChosenFiles(urls) {
        const archives = []
        const others = []
        for (let i = 0; i < urls.length; ++i) {
            const text = urls[i].toString()
            if (/\.vgrar$/i.test(text))
                archives.push(text)
            else
                others.push(decodeURIComponent(text.substring(text.lastIndexOf("/") + 1)))
        }
        if (archives.length > 0)
            addUrls(archives)
        if (others.length > 0)
            panel.filesNotAdded(qsTr("Not added: %1. A collection takes materials (.vgrar files), and a "
                                     + "photograph becomes one in Create, with \"Import photographs\u2026\".")
                                .arg(others.map(function (name) { return "\"" + name + "\"" }).join(", ")))
    }
    function addAsset(assetRef) {
        if (!currentIsEditable || !assetRef)
            return
        AssetUtils.addAssetToCollection(currentCollectionRef, assetRef)
    }
    function newSubCollection(name) {
        const created = AssetUtils.addSubCollection(currentCollectionRef, name)
        if (created)
            currentCollectionRef = created
        return created
    }
    function linkFolder(folderUrl) {
        const linked = AssetUtils.addLinkedCollection(linkedRootRef, "", folderUrl, true)
        if (linked)
            currentCollectionRef = linked
        return linked
    }
    function requestAssetRemoval(assetRef, name) {
        removal.assetRef = assetRef
        removal.parentRef = currentCollectionRef
        removal.isCollection = false
        removal.title = qsTr("Confirm removal")
        removal.text = qsTr("Are you sure you want to remove \"%1\" from the current collection?").arg(name)
        removal.open()
    }
    function requestCollectionRemoval(assetRef, parentRef, name) {
        if (!assetRef || !parentRef)
            return
        removal.assetRef = assetRef
        removal.parentRef = parentRef
        removal.isCollection = true
        removal.title = qsTr("Confirm collection removal")
        removal.text = qsTr("Are you sure you want to remove the collection \"%1\"?").arg(name)
        removal.open()
    }

    headerTools: [
        SToolButton {
            objectName: "resourcesMenuButton"
            glyph: "\u2630"
            toolTipText: qsTr("Add")
            onClicked: addMenu.popup(this, 0, height)
        },
        SToolButton {
            objectName: "undockButton"
            visible: panel.undockable
            glyph: "\u2750"
            toolTipText: qsTr("Open in a window")
            onClicked: panel.undockRequested()
        }
    ]

    SMenu {
        id: addMenu
        SMenuItem {
            objectName: "newSubCollectionItem"
            text: qsTr("New sub-collection\u2026")
            enabled: panel.currentIsEditable
            onTriggered: { namePrompt.value = ""; namePrompt.open() }
        }
        SMenuItem {
            objectName: "addFilesItem"
            text: qsTr("Add files\u2026")
            enabled: panel.currentIsEditable
            onTriggered: filesDialog.open()
        }
        SMenuItem {
            objectName: "linkFolderItem"
            text: qsTr("Link a folder\u2026")
            onTriggered: folderDialog.open()
        }
    }

    FileDialog {
        id: filesDialog
        objectName: "filesDialog"
        title: qsTr("Please select files to add")
        selectMultiple: true
        nameFilters: panel.filesDialogFilters()
        onAccepted: panel.addChosenFiles(fileUrls)
    }
    FileDialog {
        id: folderDialog
        title: qsTr("Please select a folder to link")
        selectFolder: true
        onAccepted: panel.linkFolder(fileUrl)
    }
    TextInputPopup {
        id: namePrompt
        objectName: "subCollectionNamePopup"
        title: qsTr("New sub-collection")
        label: qsTr("Name")
        acceptText: qsTr("Create")
        onAccepted: panel.newSubCollection(value)
    }
    ConfirmationPopup {
        id: removal
        objectName: "removalConfirmation"
        property var assetRef: null
        property var parentRef: null
        property bool isCollection: false
        acceptText: qsTr("Remove")
        rejectText: qsTr("Cancel")
        onAccepted: {
            if (isCollection && AssetUtils.compareAssetRefs(parentRef, panel.linkedRootRef))
                AssetUtils.removeWatchedCollection(parentRef, assetRef)
            else
                AssetUtils.removeAssetFromCollection(parentRef, assetRef)
            if (isCollection && panel.isUnder(panel.currentCollectionRef, assetRef))
                panel.currentCollectionRef = parentRef
            database.updateDataAndResetSort()
        }
    }
    SMenu {
        id: collectionMenu
        objectName: "collectionMenu"
        property var assetRef: null
        property var parentRef: null
        property string name: ""
        SMenuItem {
            objectName: "removeCollectionItem"
            text: qsTr("Remove collection")
            enabled: collectionMenu.parentRef !== null
                     && (panel.isUnder(collectionMenu.parentRef, panel.libraryRootRef)
                         || AssetUtils.compareAssetRefs(collectionMenu.parentRef, panel.linkedRootRef))
            onTriggered: panel.requestCollectionRemoval(collectionMenu.assetRef, collectionMenu.parentRef, collectionMenu.name)
        }
    }
    SMenu {
        id: assetMenu
        objectName: "assetMenu"
        property var assetRef: null
        property string name: ""
        SMenuItem {
            objectName: "removeAssetItem"
            text: qsTr("Remove from collection")
            enabled: panel.isUnder(panel.currentCollectionRef, panel.libraryRootRef)
                     || panel.isUnder(panel.currentCollectionRef, panel.linkedRootRef)
            onTriggered: panel.requestAssetRemoval(assetMenu.assetRef, assetMenu.name)
        }
    }

    QQAssetDatabase {
        id: database
        filter: typeFilter.filters[typeFilter.currentIndex]
        collectionAssetRef: panel.currentCollectionRef
    }
    QQSortFilter {
        id: search
        sourceModel: database.assets
        filterCaseSensitivity: Qt.CaseInsensitive
        // Every row answers this role with no value, so the rows keep the
        // order the database item sorts them in (and none is asked for a
        // role it does not have).
        sortRole: AssetDatabaseModelRoles.Metadata
    }
    Connections {
        target: searchField
        function onTextChanged() { search.setFilterFixedString(searchField.text) }
    }

    Column {
        id: top
        width: parent.width
        padding: CommonStyle.margin
        spacing: CommonStyle.spacing
        SearchField {
            id: searchField
            objectName: "resourcesSearch"
            width: parent.width - 2 * CommonStyle.margin
        }
    }
    ScrollColumn {
        id: trees
        objectName: "collectionTrees"
        anchors.top: top.bottom
        width: parent.width
        height: Math.min(contentHeight, (parent.height - top.height) * 0.4)
        spacing: 0
        Repeater {
            model: [panel.libraryRootRef, panel.starterRootRef, panel.linkedRootRef]
            CollectionTree {
                width: trees.width - CommonStyle.scrollBarWidth
                rootRef: modelData
                currentRef: panel.currentCollectionRef
                filterText: searchField.text
                onCollectionSelected: panel.currentCollectionRef = assetRef
                onContextMenuRequested: {
                    collectionMenu.assetRef = assetRef
                    collectionMenu.parentRef = parentRef
                    collectionMenu.name = name
                    collectionMenu.popup(item, x, y)
                }
            }
        }
    }
    Separator { id: treeSeparator; anchors.top: trees.bottom; width: parent.width }
    Row {
        id: gridTools
        anchors.top: treeSeparator.bottom
        anchors.topMargin: CommonStyle.spacing
        x: CommonStyle.margin
        spacing: CommonStyle.spacing
        SComboBox {
            id: typeFilter
            objectName: "typeFilter"
            readonly property var filters: [QQAssetDatabase.ALL_MATERIALS, QQAssetDatabase.ALL_FILTERS, QQAssetDatabase.IMAGES,
                                            QQAssetDatabase.EVERYTHING]
            width: 110
            model: [qsTr("Materials"), qsTr("Filters"), qsTr("Images"), qsTr("Everything")]
        }
        SComboBox {
            id: sortChoice
            objectName: "sortChoice"
            readonly property var sorts: [QQAssetDatabase.SORT_CREATION_DATE, QQAssetDatabase.SORT_LAST_MODIFICATION_DATE,
                                          QQAssetDatabase.SORT_TYPE_NAME]
            width: 120
            model: [qsTr("Date added"), qsTr("Last modified"), qsTr("Name")]
            onActivated: database.sort(sorts[index], sortOrder.checked ? Qt.DescendingOrder : Qt.AscendingOrder)
        }
        SToolButton {
            id: sortOrder
            objectName: "sortOrderButton"
            checkable: true
            glyph: checked ? "\u2193" : "\u2191"
            toolTipText: checked ? qsTr("Descending") : qsTr("Ascending")
            onToggled: database.sort(sortChoice.sorts[sortChoice.currentIndex], checked ? Qt.DescendingOrder : Qt.AscendingOrder)
        }
    }
    AssetGrid {
        id: grid
        objectName: "resourcesGrid"
        anchors.top: gridTools.bottom
        anchors.topMargin: CommonStyle.spacing
        anchors.bottom: parent.bottom
        x: CommonStyle.margin
        width: parent.width - 2 * CommonStyle.margin
        model: search
        imageSize: 84
        dragKey: typeFilter.currentIndex === 1 ? DragKeys.filter : DragKeys.material
        onActivated: panel.materialActivated(assetRef, panel.currentCollectionRef)
        onContextMenuRequested: {
            assetMenu.assetRef = assetRef
            assetMenu.name = name
            assetMenu.popup(item, x, y)
        }
        Keys.onDeletePressed: if (currentItem) panel.requestAssetRemoval(currentItem.assetRef, currentItem.name)
        SText {
            anchors.centerIn: parent
            visible: grid.count === 0
            text: searchField.text !== "" ? qsTr("Nothing matches the search") : qsTr("This collection is empty")
            dim: true
        }
    }
}
