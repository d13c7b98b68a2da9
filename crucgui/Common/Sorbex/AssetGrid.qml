// A grid of asset thumbnails over a list model with the asset roles
// ("assetRefRole", "displayNameRole", "isValidRole").
// One asset is current; `activated` comes on a double click.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0
import Widgets 1.0

GridView {
    id: grid

    property string dragKey: ""
    property int imageSize: CommonStyle.thumbnailSize
    // Whether an asset whose file is missing shows dimmed; lists of assets
    // that have no file of their own turn it off.
    property bool dimMissingFiles: true
    readonly property var currentAssetRef: currentItem ? currentItem.assetRef : null

    signal activated(var assetRef)
    signal contextMenuRequested(var assetRef, string name, Item item, real x, real y)

    clip: true
    cellWidth: imageSize + 12
    cellHeight: imageSize + CommonStyle.rowHeight + 12
    boundsBehavior: Flickable.StopAtBounds
    currentIndex: -1
    keyNavigationEnabled: true
    ScrollBar.vertical: SScrollBar {}

    delegate: AssetThumbnail {
        objectName: "assetThumbnail_" + displayNameRole
        width: grid.cellWidth - 4
        height: grid.cellHeight - 4
        imageSize: grid.imageSize
        assetRef: assetRefRole
        name: displayNameRole
        valid: !grid.dimMissingFiles || isValidRole === undefined ? true : isValidRole
        selected: GridView.isCurrentItem
        dragKey: grid.dragKey
        onClicked: { grid.currentIndex = index; grid.forceActiveFocus() }
        onDoubleClicked: grid.activated(assetRef)
        onContextMenuRequested: {
            grid.currentIndex = index
            grid.contextMenuRequested(assetRef, name, this, x, y)
        }
    }
    Keys.onReturnPressed: if (currentItem) activated(currentItem.assetRef)
}
