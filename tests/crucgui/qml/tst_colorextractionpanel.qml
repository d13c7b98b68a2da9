// COLOR EXTRACTION on a photograph and a shipped starter material: four
// colours of the Purity strategy unsorted at first, the swatches follow the
// colour count set with the slider, the strategy and the hue sort chosen,
// and generating varies the material into the results under the panel's
// names, one preset per colour when asked; a project change clears them.
import QtQuick 2.13
import QtTest 1.13
import QQCrucivel 1.0
import Panels 1.0
import Project 1.0

Item {
    id: root
    width: 340
    height: 640

    property var collection: null

    ColorExtractionPanel { id: panel; anchors.fill: parent }
    QQAssetDatabase { id: materials; filter: QQAssetDatabase.ALL_MATERIALS; collectionAssetRef: root.collection }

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
    function swatchCount() {
        const row = findChild(panel, "swatches")
        let count = 0
        for (let i = 0; i < row.children.length; ++i)
            if (row.children[i].objectName.startsWith("swatch"))
                ++count
        return count
    }

    function resultNames() {
        const model = findChild(panel, "resultsGrid").model
        const names = []
        for (let i = 0; i < model.rowCount(); ++i)
            names.push(model.data(model.index(i, 0), AssetDatabaseModelRoles.Name))
        return names
    }

    TestCase {
        name: "ColorExtractionPanel"
        when: windowShown

        function initTestCase() {
            root.collection = AssetUtils.addSubCollection(AssetUtils.getDefaultLibraryCollectionRef(), "Varied")
            compare(AssetUtils.addFilesToCollection(root.collection, [fixture.shippedUrl("Materials/Basics/tiles.vgrar")]), 1)
            tryVerify(function () { return materials.assets.rowCount() === 1 }, 20000)
            panel.devazir.clearVariations()
        }
        function cleanupTestCase() {
            panel.devazir.clearVariations()
            AssetUtils.removeAssetFromCollection(AssetUtils.getDefaultLibraryCollectionRef(), root.collection)
        }

        function test_a_swatches_of_a_photograph() {
            verify(!findChild(panel, "generateButton").enabled)
            compare(panel.devazir.nbColorsToExtract, 4)
            compare(panel.devazir.colorStrategy, ExtractionStrategy.Purity)
            compare(findChild(findChild(panel, "strategy"), "fieldCombo").currentText, "Purity")
            verify(!panel.devazir.sortByHue)
            verify(!findChild(findChild(panel, "sortByHue"), "fieldToggle").checked)
            panel.setImages([fixture.photographUrl("coffee.png")])
            tryVerify(function () { return panel.devazir.isReady && swatchCount() === 4 }, 30000)
            mouseMove(root, root.width - 4, root.height - 4)
            verify(fixture.matchesReference(panel, "color_extraction_panel"), fixture.lastMessage())
        }

        function test_b_count_strategy_and_order() {
            const slider = findChild(findChild(panel, "colorCount"), "fieldSlider0")
            // The far right end: ten colours.
            mouseClick(slider, slider.width - slider.rightPadding - 1, slider.height / 2)
            compare(panel.devazir.nbColorsToExtract, 10)
            tryVerify(function () { return panel.devazir.isReady && swatchCount() === 10 }, 30000)
            mouseClick(slider, slider.leftPadding + 1, slider.height / 2)
            compare(panel.devazir.nbColorsToExtract, 1)
            tryVerify(function () { return panel.devazir.isReady && swatchCount() === 1 }, 30000)

            const strategy = findChild(findChild(panel, "strategy"), "fieldCombo")
            mouseClick(strategy)
            tryVerify(function () { return strategy.popup.opened })
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(panel.devazir.colorStrategy, 2)
            compare(strategy.currentText, "Brightness")
            const sorting = findChild(findChild(panel, "sortByHue"), "fieldToggle")
            mouseClick(sorting)
            verify(panel.devazir.sortByHue)
            mouseClick(sorting)
            verify(!panel.devazir.sortByHue)
            tryVerify(function () { return panel.devazir.isReady })
        }

        function test_c_generate_varies_the_material() {
            panel.devazir.nbColorsToExtract = 3
            tryVerify(function () { return panel.devazir.isReady && swatchCount() === 3 }, 30000)
            panel.materialRef = materials.assets.data(materials.assets.index(0, 0), AssetDatabaseModelRoles.AssetRef)
            const generate = findChild(panel, "generateButton")
            verify(generate.enabled)
            const hint = findChild(panel, "resultsHint")
            verify(!hint.visible)
            mouseClick(generate)
            tryCompare(panel, "resultCount", 1)
            const material = materials.assets.data(materials.assets.index(0, 0), AssetDatabaseModelRoles.Name)
            compare(resultNames(), [material + " - color_extraction"])
            // A click selects a result; the panel says a double click shows it.
            tryVerify(function () { return hint.visible })
            compare(hint.text, "Double-click a variation to show it on the view.")
            verify(!hint.truncated)
            mouseClick(findChild(findChild(panel, "onePresetPerColor"), "fieldToggle"))
            verify(panel.devazir.onePresetPerColor)
            mouseClick(generate)
            tryCompare(panel, "resultCount", 4)
            compare(resultNames().sort(), [material + " - color_extraction", material + " - color_extraction_0",
                                           material + " - color_extraction_1", material + " - color_extraction_2"])
            mouseClick(findChild(panel, "clearResultsButton"))
            tryCompare(panel, "resultCount", 0)
            verify(!hint.visible)
        }

        // The results belong to the project they were made in.
        function test_d_a_project_change_clears_the_results() {
            mouseClick(findChild(panel, "generateButton"))
            tryVerify(function () { return panel.resultCount > 0 })
            const project = AssetUtils.createProject("Colours", "", "", fixture.firstWorkflowRef())
            Session.projectRef = project
            tryCompare(panel, "resultCount", 0)
            Session.projectRef = null
            AssetUtils.removeAssetFromCollection(AssetUtils.getProjectsCollectionRef(), project)
        }
    }
}
