// One root collection and the tree of its sub-collections, each row folding
// its children; the root row is shown in bold. The selected collection is
// `currentRef`; `filterText` narrows the tree to the collections whose names
// contain it (with their parents).
import QtQuick 2.13
import QQCrucivel 1.0
import CommonStyle 1.0
import Widgets 1.0

Column {
    id: tree

    property var rootRef: null
    property var currentRef: null
    property string filterText: ""
    readonly property int rowCount: rows.count

    signal collectionSelected(var assetRef)
    signal contextMenuRequested(var assetRef, var parentRef, string name, Item item, real x, real y)

    function isCurrent(reference) {
        return !!reference && !!currentRef && AssetUtils.compareAssetRefs(reference, currentRef)
    }

    QQCollectionTreeModel { id: model; assetRef: tree.rootRef }

    // Which rows the filter keeps: those whose names contain the text and
    // the rows above them in the tree.
    property var shownRows: []
    function updateShownRows() {
        const text = filterText.toLowerCase()
        const shown = []
        const ancestors = []
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.itemAt(i)
            if (!row) {
                shown.push(true)
                continue
            }
            while (ancestors.length > 0 && ancestors[ancestors.length - 1].depth >= row.rowDepth)
                ancestors.pop()
            const matches = text === "" || row.name.toLowerCase().indexOf(text) >= 0
            shown.push(matches)
            if (matches && text !== "")
                for (let j = 0; j < ancestors.length; ++j)
                    shown[ancestors[j].index] = true
            ancestors.push({ depth: row.rowDepth, index: i })
        }
        shownRows = shown
    }
    onFilterTextChanged: updateShownRows()

    Repeater {
        id: rows
        model: model.flattenedTreeModel
        onItemAdded: Qt.callLater(tree.updateShownRows)
        onItemRemoved: Qt.callLater(tree.updateShownRows)
        delegate: Rectangle {
            id: row
            objectName: "collectionRow_" + display
            readonly property var reference: assetRefRole
            // A row read while the collections' model rebuilds is gone: it
            // answers nothing until the list is made again.
            readonly property string name: display !== undefined ? display : ""
            readonly property int rowDepth: depth !== undefined ? depth : 0
            readonly property bool isRoot: depth === 0
            visible: tree.shownRows[index] !== false
            width: tree.width
            height: CommonStyle.rowHeight
            color: tree.isCurrent(reference) ? CommonStyle.selection : rowMouse.containsMouse ? CommonStyle.hover : "transparent"
            Text {
                id: arrow
                objectName: "foldButton"
                x: 4 + depth * 14
                anchors.verticalCenter: parent.verticalCenter
                visible: foldState !== FlattenedTreeModel.LEAF
                text: foldState === FlattenedTreeModel.FOLDED ? "\u25b8" : "\u25be"
                color: CommonStyle.textDim
                font.family: CommonStyle.fontFamily
                font.pixelSize: CommonStyle.fontSize
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    onClicked: model.foldState = (foldState === FlattenedTreeModel.FOLDED ? FlattenedTreeModel.UNFOLDED
                                                                                         : FlattenedTreeModel.FOLDED)
                }
            }
            SText {
                x: 18 + depth * 14
                width: parent.width - x - 4
                anchors.verticalCenter: parent.verticalCenter
                text: display
                font.bold: row.isRoot
            }
            MouseArea {
                id: rowMouse
                anchors.fill: parent
                anchors.leftMargin: 16 + depth * 14
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: {
                    tree.collectionSelected(row.reference)
                    if (mouse.button === Qt.RightButton)
                        tree.contextMenuRequested(row.reference, row.isRoot ? null : parentAssetRefRole, display, row,
                                                  mouse.x, mouse.y)
                }
            }
        }
    }
}
