// FILTERS on the filters the library registers from the shipped packages:
// categories narrow the grid, the search narrows it further, and a filter
// dragged out lands on a drop area that takes filters, with its reference.
import QtQuick 2.13
import QtTest 1.13
import QQCrucivel 1.0
import Panels 1.0
import Sorbex 1.0

Item {
    id: root
    width: 640
    height: 560

    FilterPanel { id: panel; width: 340; height: parent.height; onFilterActivated: activated.push(assetRef) }
    property var activated: []

    DropArea {
        id: stackArea
        x: 360
        width: 280
        height: parent.height
        keys: [DragKeys.filter]
        property var dropped: []
        onDropped: dropped.push(drop.source.assetRef)
    }

    // The window's side bar makes its panels in a loader filling the bar.
    Item {
        id: host
        x: 360
        width: 320
        height: parent.height
        Loader { id: hostLoader; anchors.fill: parent; active: false; sourceComponent: Component { FilterPanel {} } }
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
    function names() {
        const grid = findChild(panel, "filtersGrid")
        const result = []
        for (let i = 0; i < grid.count; ++i)
            result.push(grid.model.data(grid.model.index(i, 0), AssetDatabaseModelRoles.DisplayName))
        return result
    }

    TestCase {
        name: "FilterPanel"
        when: windowShown

        function init() {
            findChild(panel, "filtersSearch").text = ""
        }

        function test_a_look() {
            tryVerify(function () { return panel.filterCount > 0 && panel.categoryCount > 0 }, 10000)
            mouseMove(root, root.width - 5, root.height - 5)
            verify(fixture.matchesReference(panel, "filter_panel"), fixture.lastMessage())
        }

        function test_categories_switch_the_grid() {
            verify(panel.categoryCount >= 2, "categories " + panel.categoryCount)
            const flow = findChild(panel, "filtersSearch").parent.children[1]
            const seen = {}
            for (let i = 0; i < flow.children.length; ++i) {
                const button = flow.children[i]
                if (!button.objectName.startsWith("category_"))
                    continue
                mouseClick(button)
                verify(button.checked)
                verify(AssetUtils.compareAssetRefs(panel.categoryRef, button.reference))
                for (let j = 0; j < flow.children.length; ++j)
                    if (flow.children[j] !== button && flow.children[j].objectName.startsWith("category_"))
                        verify(!flow.children[j].checked)
                const shown = names()
                for (let k = 0; k < shown.length; ++k) {
                    verify(!seen[shown[k]], shown[k] + " in two categories")
                    seen[shown[k]] = true
                }
            }
            verify(Object.keys(seen).length >= 2)
        }

        function test_search_narrows_the_grid() {
            // In the largest category.
            const flow = findChild(panel, "filtersSearch").parent.children[1]
            let largest = null
            let largestCount = -1
            for (let i = 0; i < flow.children.length; ++i) {
                const button = flow.children[i]
                if (!button.objectName.startsWith("category_"))
                    continue
                mouseClick(button)
                if (panel.filterCount > largestCount) {
                    largest = button
                    largestCount = panel.filterCount
                }
            }
            mouseClick(largest)
            const all = names()
            verify(all.length >= 2)
            const field = findChild(panel, "filtersSearch")
            mouseClick(field)
            const wanted = all[0]
            for (let i = 0; i < wanted.length; ++i)
                keyClick(wanted.charAt(i))
            verify(panel.filterCount >= 1 && panel.filterCount < all.length)
            const shown = names()
            for (let j = 0; j < shown.length; ++j)
                verify(shown[j].toLowerCase().indexOf(wanted.toLowerCase()) >= 0, shown[j])
        }

        function test_a_dragged_filter_lands_with_its_reference() {
            stackArea.dropped = []
            const grid = findChild(panel, "filtersGrid")
            const thumbnail = grid.itemAtIndex(0)
            const start = thumbnail.mapToItem(root, thumbnail.width / 2, thumbnail.height / 2)
            mousePress(root, start.x, start.y)
            for (let step = 1; step <= 10; ++step)
                mouseMove(root, start.x + step * (500 - start.x) / 10, start.y)
            mouseRelease(root, 500, start.y)
            compare(stackArea.dropped.length, 1)
            verify(AssetUtils.compareAssetRefs(stackArea.dropped[0], thumbnail.assetRef))
            // The thumbnail is back in its cell.
            verify(thumbnail.visible)
        }

        // A click goes where the window last drew the buttons: they stand in
        // their row as the panel is made, not only once the window next lays
        // out its items (which, while the 3D view draws a slow frame, can be
        // seconds later).
        function test_category_buttons_stand_in_their_row_when_made() {
            hostLoader.active = true
            const flow = findChild(hostLoader.item, "filtersSearch").parent.children[1]
            const buttons = []
            for (let i = 0; i < flow.children.length; ++i)
                if (flow.children[i].objectName.startsWith("category_"))
                    buttons.push(flow.children[i])
            verify(buttons.length >= 2, "categories " + buttons.length)
            for (let j = 1; j < buttons.length; ++j) {
                compare(buttons[j].y, buttons[0].y, buttons[j].objectName)
                verify(buttons[j].x >= buttons[j - 1].x + buttons[j - 1].width, buttons[j].objectName + " at " + buttons[j].x)
            }
            hostLoader.active = false
        }

        // Every filter's name is read whole in its cell, on a second line
        // when it is wider than the cell, within the cell's row ("Material
        // Lumarest" read "Material Lu…").
        function test_every_filter_name_is_shown_whole() {
            const flow = findChild(panel, "filtersSearch").parent.children[1]
            const grid = findChild(panel, "filtersGrid")
            let wrapped = 0
            let seen = 0
            for (let i = 0; i < flow.children.length; ++i) {
                const button = flow.children[i]
                if (!button.objectName.startsWith("category_"))
                    continue
                mouseClick(button)
                tryVerify(function () { return grid.count > 0 })
                for (let j = 0; j < grid.count; ++j) {
                    grid.positionViewAtIndex(j, GridView.Contain)
                    const cell = grid.itemAtIndex(j)
                    const label = findChild(cell, "assetName")
                    compare(label.text, cell.name)
                    verify(!label.truncated, cell.name + " is cut")
                    verify(label.contentWidth <= label.width, cell.name + ": " + label.contentWidth + " of " + label.width)
                    const bottom = label.mapToItem(cell, 0, (label.height + label.contentHeight) / 2).y
                    verify(bottom <= cell.height, cell.name + " ends at " + bottom + " of " + cell.height)
                    wrapped += label.lineCount > 1 ? 1 : 0
                    ++seen
                }
            }
            verify(seen >= 6, "filters " + seen)
            verify(wrapped >= 1, "no name needed a second line")
        }

        function test_double_click_adds_the_filter() {
            root.activated = []
            const thumbnail = findChild(panel, "filtersGrid").itemAtIndex(0)
            mouseDoubleClickSequence(thumbnail, thumbnail.width / 2, thumbnail.height / 2)
            compare(root.activated.length, 1)
            verify(AssetUtils.compareAssetRefs(root.activated[0], thumbnail.assetRef))
        }
    }
}
