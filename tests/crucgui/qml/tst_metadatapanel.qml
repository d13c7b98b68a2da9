// METADATA of a shipped starter material: one editor per item type; text,
// tags and rating typed or clicked reach the asset's metadata, which a
// second view of the same asset reads back; dates are not editable.
import QtQuick 2.13
import QtTest 1.13
import QQCrucivel 1.0
import Panels 1.0

Item {
    id: root
    width: 340
    height: 460

    property var collection: null
    property var material: null

    MetadataPanel { id: panel; anchors.fill: parent; assetRef: root.material }
    QQAssetDatabase { id: materials; filter: QQAssetDatabase.ALL_MATERIALS; collectionAssetRef: root.collection }
    QQAssetInfo { id: other; assetRef: root.material }

    function findChild(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children
        for (let i = 0; i < children.length; ++i) {
            const found = findChild(children[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item)
            return findChild(item.contentItem, name)
        return null
    }

    TestCase {
        name: "MetadataPanel"
        when: windowShown

        function initTestCase() {
            root.collection = AssetUtils.addSubCollection(AssetUtils.getDefaultLibraryCollectionRef(), "Described")
            compare(AssetUtils.addFilesToCollection(root.collection, [fixture.shippedUrl("Materials/Basics/brushed_metal.vgrar")]), 1)
            tryVerify(function () { return materials.assets.rowCount() === 1 }, 20000)
            root.material = materials.assets.data(materials.assets.index(0, 0), AssetDatabaseModelRoles.AssetRef)
            tryVerify(function () { return panel.itemCount > 0 })
        }
        function cleanupTestCase() {
            AssetUtils.removeAssetFromCollection(AssetUtils.getDefaultLibraryCollectionRef(), root.collection)
        }
        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text.charAt(i))
        }
        function editorOf(label, editorName) {
            const row = findChild(panel, "metadata_" + label)
            verify(row !== null, "row " + label)
            const editor = findChild(row, editorName)
            verify(editor !== null, "editor of " + label)
            return editor
        }

        function test_a_look() {
            mouseMove(root, root.width - 4, root.height - 4)
            // The dates are those of this run.
            verify(fixture.matchesReference(panel, "metadata_panel", [editorOf("Creation date", "metadataDate"),
                                                                      editorOf("Update date", "metadataDate")]),
                   fixture.lastMessage())
        }

        function test_text_reaches_the_metadata() {
            const author = editorOf("Author", "metadataText")
            mouseClick(author)
            author.selectAll()
            typeText("Ada")
            keyClick(Qt.Key_Return)
            compare(other.metadata.author.value, "Ada")
            // The long text is written when it loses the focus.
            const description = editorOf("Description", "metadataLongText")
            mouseClick(description)
            description.selectAll()
            typeText("Worn")
            compare(other.metadata.description.value, "Brushed steel with fine streaks")
            mouseClick(author)
            compare(other.metadata.description.value, "Worn")
        }

        function test_tags_are_split_at_commas() {
            const tags = editorOf("Tags", "metadataList")
            mouseClick(tags)
            tags.selectAll()
            typeText("metal, brushed ,,steel")
            keyClick(Qt.Key_Return)
            compare(other.metadata.tags.value, ["metal", "brushed", "steel"])
            compare(tags.text, "metal, brushed, steel")
        }

        function test_rating_by_stars() {
            mouseClick(editorOf("Rating", "star4"))
            compare(Number(other.metadata.rating.value), 4)
            compare(editorOf("Rating", "star4").glyph, "\u2605")
            compare(editorOf("Rating", "star5").glyph, "\u2606")
            mouseClick(editorOf("Rating", "star4"))
            compare(Number(other.metadata.rating.value), 0)
        }

        function test_dates_are_shown_only() {
            const date = editorOf("Creation date", "metadataDate")
            verify(date.text.length > 0)
        }
    }
}
