// FILTERS: the filters of the library by category, searched by name, shown
// as thumbnails that are dragged onto the layer stack or the viewport (drag
// key of filters) or added to the stack by a double click.
import QtQuick 2.13
import QQCrucivel 1.0
import CommonStyle 1.0
import Containers 1.0
import Sorbex 1.0
import Widgets 1.0

SidePanel {
    id: panel
    objectName: "FILTERS"
    title: qsTr("FILTERS")

    property var filtersRootRef: AssetUtils.getDefaultFilterCollectionRef()
    // The category shown: the first one until the user picks another.
    property var categoryRef: null
    readonly property alias filterCount: grid.count
    readonly property alias categoryCount: categories.count

    signal filterActivated(var assetRef)

    QQAssetDatabase {
        id: categoryList
        filter: QQAssetDatabase.COLLECTIONS
        collectionAssetRef: panel.filtersRootRef
    }
    QQAssetDatabase {
        id: database
        filter: QQAssetDatabase.ALL_FILTERS
        collectionAssetRef: panel.categoryRef
        Component.onCompleted: sort(QQAssetDatabase.SORT_TYPE_NAME)
    }
    // Only the categories' members: the library holds more filters (those
    // that import photographs) than it offers here.
    onCategoryRefChanged: database.active = !!categoryRef
    QQSortFilter {
        id: search
        sourceModel: database.assets
        filterCaseSensitivity: Qt.CaseInsensitive
        // Every row answers this role with no value, so the rows keep the
        // order the database item sorts them in (and none is asked for a
        // role it does not have).
        sortRole: AssetDatabaseModelRoles.Metadata
    }

    Column {
        id: top
        width: parent.width
        padding: CommonStyle.margin
        spacing: CommonStyle.spacing
        SearchField {
            id: searchField
            objectName: "filtersSearch"
            width: parent.width - 2 * CommonStyle.margin
            onTextChanged: search.setFilterFixedString(text)
        }
        // Sized from the panel itself: the column's width comes from anchors
        // that are applied only after the row is first laid out, and a row
        // laid out again waits for the window's next frame.
        Flow {
            width: panel.width - 2 * CommonStyle.margin
            spacing: 4
            Repeater {
                id: categories
                model: categoryList.assets
                onItemAdded: if (index === 0 && !panel.categoryRef) panel.categoryRef = item.reference
                SButton {
                    objectName: "category_" + displayNameRole
                    readonly property var reference: assetRefRole
                    text: displayNameRole
                    checkable: true
                    checked: !!panel.categoryRef && AssetUtils.compareAssetRefs(panel.categoryRef, assetRefRole)
                    onClicked: panel.categoryRef = assetRefRole
                }
            }
        }
    }
    Separator { id: separator; anchors.top: top.bottom; width: parent.width }
    AssetGrid {
        id: grid
        objectName: "filtersGrid"
        anchors.top: separator.bottom
        anchors.topMargin: CommonStyle.spacing
        anchors.bottom: parent.bottom
        x: CommonStyle.margin
        width: parent.width - 2 * CommonStyle.margin
        model: search
        imageSize: 72
        // The filters listed are their descriptions, which have no file.
        dimMissingFiles: false
        dragKey: DragKeys.filter
        onActivated: panel.filterActivated(assetRef)
        SText {
            anchors.centerIn: parent
            visible: grid.count === 0
            text: searchField.text !== "" ? qsTr("No filter matches the search") : qsTr("No filter in this category")
            dim: true
        }
    }
}
