import QtQuick 2.12
import QtTest 1.12
import QQCrucivel 1.0

Item {
    id: root
    width: 100
    height: 100

    QQCollectionTreeModel { id: tree; assetRef: library.root }
    QQAssetDatabase { id: database; filter: QQAssetDatabase.COLLECTIONS }
    QQSortFilter {
        id: search
        sourceModel: database.assets
        filterCaseSensitivity: Qt.CaseInsensitive
    }
    QQAssetInfo { id: info; assetRef: library.root }
    ListView { id: rows; model: tree.flattenedTreeModel; delegate: Text { text: display + "/" + depth + "/" + foldState } }

    TestCase {
        name: "AssetLists"
        when: windowShown

        function test_theTreeFoldsInQml() {
            compare(tree.flattenedTreeModel2.rowCount(), 4)
            compare(rows.count, 4)
            compare(FlattenedTreeModel.LEAF, 0)
            compare(FlattenedTreeModel.UNFOLDED, 1)
            compare(FlattenedTreeModel.FOLDED, 2)
            var chips = tree.flattenedTreeModel2.index(2, 0)
            compare(tree.flattenedTreeModel2.data(chips, 0), "wood chips")
            compare(tree.flattenedTreeModel2.data(chips, 260), FlattenedTreeModel.UNFOLDED)
            verify(tree.flattenedTreeModel2.setData(chips, FlattenedTreeModel.FOLDED, 260))
            compare(rows.count, 3)
            verify(tree.flattenedTreeModel2.setData(chips, FlattenedTreeModel.UNFOLDED, 260))
            compare(rows.count, 4)
        }

        function test_theDatabaseItemAndTheSearch() {
            compare(database.filter, QQAssetDatabase.COLLECTIONS)
            compare(database.assets.rowCount(), 4)
            compare(AssetDatabaseModelRoles.DisplayName, 259)
            compare(search.rowCount(), 4)
            search.setFilterFixedString("wood")
            compare(search.rowCount(), 2)
            compare(search.data(search.index(0, 0), AssetDatabaseModelRoles.DisplayName), "Wood planks")
            search.setFilterFixedString("")
            database.filter = 42
            compare(database.assets.rowCount(), 4)
            database.active = false
            compare(database.assets.rowCount(), 0)
            database.active = true
            database.sort(QQAssetDatabase.SORT_TYPE_NAME, Qt.DescendingOrder)
            compare(database.assets.data(database.assets.index(0, 0), AssetDatabaseModelRoles.DisplayName), "wood chips")
        }

        function test_theInfoItemReadsTheCollection() {
            verify(info.isValid)
            compare(info.name, "Root")
            compare(info.type, QQAssetInfo.COLLECTION)
            compare(info.subAssetsCount, 2)
            verify(info.metadata !== null)
            info.assetRef = null
            compare(info.type, QQAssetInfo.INVALID)
            info.assetRef = library.root
        }
    }
}
