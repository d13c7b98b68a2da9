// The material library strip over a real collection of the shipped starter
// materials: double click opens a material, the context menu shows its name,
// path, category and author and removes it after the confirmation.
import QtQuick 2.13
import QtTest 1.13
import QQCrucivel 1.0
import Panels 1.0

Item {
    id: root
    width: 600
    height: 150

    property var collection: null
    property var opened: []

    MaterialLibrary {
        id: library
        anchors.fill: parent
        collectionRef: root.collection
        onMaterialActivated: root.opened.push([assetRef, collectionRef])
    }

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
        name: "MaterialLibrary"
        when: windowShown

        function initTestCase() {
            const ref = AssetUtils.addSubCollection(AssetUtils.getDefaultLibraryCollectionRef(), "Strip")
            verify(ref !== null)
            compare(AssetUtils.addFilesToCollection(ref, [fixture.shippedUrl("Materials/Basics/tiles.vgrar"),
                                                          fixture.shippedUrl("Materials/Basics/planks.vgrar"),
                                                          fixture.shippedUrl("Materials/Basics/brushed_metal.vgrar")]), 3)
            root.collection = ref
            tryCompare(library, "count", 3, 20000)
        }

        function cleanupTestCase() {
            AssetUtils.removeAssetFromCollection(AssetUtils.getDefaultLibraryCollectionRef(), root.collection)
        }

        function test_a_strip_look() {
            // The count grows as the packages are added; their names and
            // validity come once each is read, and only then is the strip
            // in its final look.
            tryVerify(function () {
                return ["Brushed Metal", "Planks", "Tiles"].every(function (name) {
                    const tile = findChild(library, "libraryMaterial_" + name)
                    return tile !== null && tile.valid
                })
            }, 20000, "the three materials are not all read")
            mouseMove(library, library.width - 10, library.height - 10)
            verify(fixture.matchesReference(library, "material_library"), fixture.lastMessage())
        }

        function test_double_click_opens_the_material() {
            root.opened = []
            const first = findChild(library, "libraryMaterial_Tiles")
            mouseDoubleClickSequence(first, first.width / 2, first.height / 2)
            compare(root.opened.length, 1)
            verify(AssetUtils.compareAssetRefs(root.opened[0][1], root.collection))
            verify(AssetUtils.collectionContainsAsset(root.collection, root.opened[0][0]))
        }

        function test_context_menu_shows_the_material_and_removes_it_after_confirming() {
            const planks = findChild(library, "libraryMaterial_Planks")
            mouseClick(planks, planks.width / 2, planks.height / 2, Qt.RightButton)
            const menu = findChild(library, "materialContextMenu")
            tryVerify(function () { return menu.opened })
            compare(findChild(menu, "menuName").text, "Name: Planks")
            verify(findChild(menu, "menuPath").text.endsWith("planks.vgrar"), findChild(menu, "menuPath").text)
            // The path is read whole: the menu is as wide as its longest row
            // (it showed 20 characters and "…").
            const path = findChild(menu, "menuPath")
            verify(path.text.length > 40, path.text)
            verify(!path.contentItem.truncated, path.text + " is cut at " + menu.width + " px")
            verify(findChild(menu, "menuCategory").text.startsWith("Category: "))
            verify(findChild(menu, "menuAuthor").text.startsWith("Author: "))
            mouseClick(findChild(menu, "menuRemove"))
            const confirmation = findChild(library, "materialRemovalConfirmation")
            tryVerify(function () { return confirmation.opened })
            compare(confirmation.title, "Confirm material removal")
            compare(confirmation.text, "Are you sure you want to remove material \"Planks\" from the current collection?")
            mouseClick(findChild(confirmation.contentItem, "rejectButton"))
            compare(library.count, 3)

            mouseClick(planks, planks.width / 2, planks.height / 2, Qt.RightButton)
            tryVerify(function () { return menu.opened })
            mouseClick(findChild(menu, "menuRemove"))
            tryVerify(function () { return confirmation.opened })
            mouseClick(findChild(confirmation.contentItem, "acceptButton"))
            tryCompare(library, "count", 2)
            verify(findChild(library, "libraryMaterial_Planks") === null)
        }
    }
}
