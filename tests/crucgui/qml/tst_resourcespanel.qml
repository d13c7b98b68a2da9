// RESOURCES on the real library: a new sub-collection of the user's
// collections filled with the shipped starter archives, a search that
// narrows the grid, a linked folder, and removals that ask first.
import QtQuick 2.13
import QtTest 1.13
import QQCrucivel 1.0
import Panels 1.0
import Utils 1.0

Item {
    id: root
    width: 340
    height: 640

    ResourcesPanel { id: panel; anchors.fill: parent }
    SignalSpy { id: notAdded; target: panel; signalName: "filesNotAdded" }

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
    // A non-visual object (a dialog) among the objects the items hold.
    function findObject(object, name) {
        if (!object)
            return null
        if (object.objectName === name)
            return object
        const held = object.data || []
        for (let i = 0; i < held.length; ++i) {
            const found = findObject(held[i], name)
            if (found)
                return found
        }
        return null
    }
    // The patterns of a dialog filter: "Label (*.a *.b)" gives ["*.a", "*.b"].
    function patternsOf(filter) {
        const inside = filter.substring(filter.lastIndexOf("(") + 1, filter.lastIndexOf(")"))
        return inside.split(" ").filter(function (pattern) { return pattern !== "" })
    }
    function grid() { return findChild(panel, "resourcesGrid") }
    function gridNames() {
        const names = []
        for (let i = 0; i < grid().count; ++i)
            names.push(grid().model.data(grid().model.index(i, 0), AssetDatabaseModelRoles.DisplayName))
        return names
    }

    TestCase {
        id: test
        name: "ResourcesPanel"
        when: windowShown

        property var starterRef: null

        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text.charAt(i))
        }

        function menuItem(name) {
            mouseClick(findChild(panel, "resourcesMenuButton"))
            const item = findChild(panel, name)
            tryVerify(function () { return item.visible })
            return item
        }

        // A sub-collection made through the menu and its name prompt, then
        // filled with the three starter archives as the files dialog does.
        function test_a_new_sub_collection_takes_the_added_files() {
            panel.currentCollectionRef = panel.libraryRootRef
            mouseClick(menuItem("newSubCollectionItem"))
            const prompt = findChild(panel, "subCollectionNamePopup")
            tryVerify(function () { return prompt.opened })
            typeText("Starter")
            keyClick(Qt.Key_Return)
            tryVerify(function () { return !prompt.visible })
            verify(!AssetUtils.compareAssetRefs(panel.currentCollectionRef, panel.libraryRootRef))
            verify(AssetUtils.isAssetRefChildOfParentRef(panel.currentCollectionRef, panel.libraryRootRef))
            tryVerify(function () { return findChild(panel, "collectionRow_Starter") !== null })
            starterRef = panel.currentCollectionRef

            const urls = [fixture.shippedUrl("Materials/Basics/tiles.vgrar"), fixture.shippedUrl("Materials/Basics/planks.vgrar"),
                          fixture.shippedUrl("Materials/Basics/brushed_metal.vgrar")]
            compare(panel.addUrls(urls), 3)
            tryVerify(function () { return panel.assetCount === 3 }, 20000, "grid " + gridNames())
            compare(AssetUtils.getMaterialCountInCollection(starterRef), 3)
            // By name: the archives are read in parallel, their order varies.
            const sortChoice = findChild(panel, "sortChoice")
            mouseClick(sortChoice)
            tryVerify(function () { return sortChoice.popup.opened })
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(sortChoice.currentIndex, 2)
            compare(gridNames(), ["Brushed Metal", "Planks", "Tiles"])
            // No row under the pointer: its hover colour would show.
            mouseMove(panel, panel.width - 20, panel.height - 20)
            verify(fixture.matchesReference(panel, "resources_panel"), fixture.lastMessage())
        }

        function test_b_search_narrows_the_grid() {
            panel.currentCollectionRef = starterRef
            tryVerify(function () { return panel.assetCount === 3 })
            const all = gridNames()
            const field = findChild(panel, "resourcesSearch")
            mouseClick(field)
            const wanted = all[1].substring(0, 3)
            typeText(wanted)
            tryCompare(panel, "assetCount", 1)
            compare(gridNames(), [all[1]])
            mouseClick(findChild(field, "clearSearchButton"))
            compare(panel.assetCount, 3)
            mouseClick(field)
            typeText("zzz")
            compare(panel.assetCount, 0)
            keyClick(Qt.Key_Escape)
            compare(panel.assetCount, 3)
            // The trees keep the collections whose names match, with their parents.
            verify(findChild(panel, "collectionRow_Starter") !== null)
            mouseClick(field)
            typeText("first")
            tryVerify(function () { return !findChild(panel, "collectionRow_Starter").visible })
            verify(findChild(panel, "collectionRow_My First Collection").visible)
            verify(findChild(panel, "collectionRow_Collections").visible)
            verify(!findChild(panel, "collectionRow_Local folders").visible)
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return findChild(panel, "collectionRow_Starter").visible })
        }

        function test_c_sort_by_name_both_ways() {
            panel.currentCollectionRef = starterRef
            const sortChoice = findChild(panel, "sortChoice")
            compare(sortChoice.currentIndex, 2)
            const ascending = gridNames()
            const sorted = ascending.slice().sort(function (a, b) { return a.toLowerCase() < b.toLowerCase() ? -1 : 1 })
            compare(ascending, sorted)
            mouseClick(findChild(panel, "sortOrderButton"))
            compare(gridNames(), sorted.slice().reverse())
            mouseClick(findChild(panel, "sortOrderButton"))
            compare(gridNames(), sorted)
        }

        function test_d_removing_an_asset_asks_first() {
            panel.currentCollectionRef = starterRef
            tryCompare(panel, "assetCount", 3)
            const g = grid()
            const first = g.itemAtIndex(0)
            mouseClick(first, first.width / 2, first.height / 2)
            compare(g.currentIndex, 0)
            keyClick(Qt.Key_Delete)
            const confirmation = findChild(panel, "removalConfirmation")
            tryVerify(function () { return confirmation.opened })
            mouseClick(findChild(confirmation.contentItem, "rejectButton"))
            compare(panel.assetCount, 3)

            mouseClick(first, first.width / 2, first.height / 2, Qt.RightButton)
            const remove = findChild(panel, "removeAssetItem")
            tryVerify(function () { return remove.visible })
            mouseClick(remove)
            tryVerify(function () { return confirmation.opened })
            mouseClick(findChild(confirmation.contentItem, "acceptButton"))
            tryCompare(panel, "assetCount", 2)
            compare(AssetUtils.getMaterialCountInCollection(starterRef), 2)
        }

        function test_e_a_linked_folder_lists_its_materials_and_goes_after_confirming() {
            fixture.shippedUrl("Materials/Basics/tiles.vgrar", "linked/Stones")
            const linked = panel.linkFolder(fixture.folderUrl("linked/Stones"))
            verify(linked !== null)
            verify(AssetUtils.compareAssetRefs(panel.currentCollectionRef, linked))
            tryVerify(function () { return findChild(panel, "collectionRow_Stones") !== null })
            tryCompare(panel, "assetCount", 1, 20000)
            // Files go only into the user's collections.
            verify(!panel.currentIsEditable)
            compare(panel.addUrls([fixture.shippedUrl("Materials/Basics/planks.vgrar")]), 0)

            const row = findChild(panel, "collectionRow_Stones")
            mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton)
            const remove = findChild(panel, "removeCollectionItem")
            tryVerify(function () { return remove.visible && remove.enabled })
            mouseClick(remove)
            const confirmation = findChild(panel, "removalConfirmation")
            tryVerify(function () { return confirmation.opened })
            mouseClick(findChild(confirmation.contentItem, "acceptButton"))
            tryVerify(function () { return findChild(panel, "collectionRow_Stones") === null })
            verify(AssetUtils.compareAssetRefs(panel.currentCollectionRef, panel.linkedRootRef))
        }

        // The files dialog offers what a collection takes. A photograph
        // chosen anyway (through "All files") adds nothing, and the panel
        // names it for the window beside the archives it did add.
        function test_g_the_files_dialog_offers_what_a_collection_takes() {
            const dialog = findObject(panel, "filesDialog")
            verify(dialog !== null)
            compare(dialog.nameFilters.join("|"), "Materials (*.vgrar)|All files (*)")
            panel.currentCollectionRef = starterRef
            notAdded.clear()
            panel.addChosenFiles(["file:///photographs/brick%20wall.png", fixture.shippedUrl("Materials/Basics/tiles.vgrar"),
                                  "file:///photographs/moss.JPG"])
            compare(notAdded.count, 1)
            const said = notAdded.signalArguments[0][0]
            verify(said.indexOf("\"brick wall.png\", \"moss.JPG\"") >= 0, said)
            verify(said.indexOf("tiles") < 0, said)
            notAdded.clear()
            panel.addChosenFiles([fixture.shippedUrl("Materials/Basics/tiles.vgrar")])
            compare(notAdded.count, 0)
        }

        function test_f_the_starter_root_takes_no_sub_collection() {
            panel.currentCollectionRef = panel.starterRootRef
            verify(!panel.currentIsEditable)
            verify(!menuItem("newSubCollectionItem").enabled)
            verify(!findChild(panel, "addFilesItem").enabled)
            keyClick(Qt.Key_Escape)
        }
    }

    ResourcesWindow { id: window; property int closings: 0; onClosed: closings++ }

    TestCase {
        name: "ResourcesWindow"
        when: windowShown

        function test_the_window_holds_a_panel_and_reports_its_closing() {
            window.show()
            tryVerify(function () { return window.visible })
            compare(window.panel.objectName, "RESOURCES")
            verify(!window.panel.undockable)
            window.close()
            tryCompare(window, "closings", 1)
        }
    }
}
