// TWEAK on a shipped starter material opened in a project of the session:
// a group per parameter group, a field widget per parameter, a dragged
// slider that previews and commits once on release (one undo step), and a
// preset saved from the panel.
import QtQuick 2.13
import QtTest 1.13
import QQCrucivel 1.0
import Panels 1.0
import Project 1.0

Item {
    id: root
    width: 340
    height: 620

    property var collection: null

    MixPanel { id: panel; anchors.fill: parent; property var saved: []; onPresetSaved: saved.push(presetRef) }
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
    function findByPrefix(item, prefix, found) {
        if (!item)
            return found
        if (item.objectName && item.objectName.startsWith(prefix) && item.visible)
            found.push(item)
        for (let i = 0; i < item.children.length; ++i)
            findByPrefix(item.children[i], prefix, found)
        return found
    }

    TestCase {
        name: "MixPanel"
        when: windowShown

        function initTestCase() {
            const workflows = AssetUtils.getWorkflowsCollectionRef()
            verify(workflows !== null)
            root.collection = AssetUtils.addSubCollection(AssetUtils.getDefaultLibraryCollectionRef(), "Tweaked")
            compare(AssetUtils.addFilesToCollection(root.collection, [fixture.shippedUrl("Materials/Basics/tiles.vgrar")]), 1)
            tryVerify(function () { return materials.assets.rowCount() === 1 }, 20000)
        }
        function cleanupTestCase() {
            AssetUtils.removeAssetFromCollection(AssetUtils.getDefaultLibraryCollectionRef(), root.collection)
        }

        function openTiles() {
            if (!Session.projectRef) {
                const project = AssetUtils.createProject("Tweaks", "", "", fixture.firstWorkflowRef())
                verify(project !== null)
                Session.projectRef = project
            }
            Session.currentLab = Session.exploreLab
            const material = materials.assets.data(materials.assets.index(0, 0), AssetDatabaseModelRoles.AssetRef)
            Session.updateDocumentRequested(material, root.collection, false, false)
            tryVerify(function () { return panel.groupCount > 0 }, 20000)
        }

        function test_a_groups_and_field_widgets_of_the_material() {
            openTiles()
            const fields = findByPrefix(panel, "tweak_", [])
            verify(fields.length >= 2, "fields " + fields.length)
            for (let i = 0; i < fields.length; ++i)
                verify(fields[i].item !== null, fields[i].objectName)
            mouseMove(panel, panel.width - 4, panel.height - 4)
            verify(fixture.matchesReference(panel, "tweak_panel"), fixture.lastMessage())
        }

        function test_b_a_released_slider_is_one_undo_step() {
            openTiles()
            const sliders = findByPrefix(panel, "fieldSlider0", [])
            verify(sliders.length > 0)
            const slider = sliders[0]
            let field = slider.parent
            while (field && !(field.objectName && field.objectName.startsWith("tweak_")))
                field = field.parent
            const before = field.value
            const y = slider.height / 2
            mousePress(slider, slider.leftPadding + 1, y)
            for (let step = 1; step <= 6; ++step)
                mouseMove(slider, slider.leftPadding + step * slider.availableWidth / 8, y)
            // While dragging the value follows the handle.
            verify(Math.abs(Number(field.value) - Number(before)) > 1e-6 || slider.value !== before)
            mouseRelease(slider, slider.leftPadding + 6 * slider.availableWidth / 8, y)
            const after = Number(field.value)
            verify(Math.abs(after - Number(before)) > 1e-6, "before " + before + " after " + after)
            Session.undo()
            tryVerify(function () { return Math.abs(Number(field.value) - Number(before)) < 1e-6 },
                      5000, "value " + field.value + " before " + before)
            Session.redo()
            tryVerify(function () { return Math.abs(Number(field.value) - after) < 1e-6 })
            Session.undo()
        }

        function test_c_save_as_preset() {
            openTiles()
            const button = findChild(panel, "savePresetButton")
            verify(button.enabled)
            mouseClick(button)
            const prompt = findChild(panel, "presetNamePopup")
            tryVerify(function () { return prompt.opened })
            keyClick(Qt.Key_R)
            keyClick(Qt.Key_E)
            keyClick(Qt.Key_D)
            keyClick(Qt.Key_Return)
            tryVerify(function () { return !prompt.visible })
            compare(panel.saved.length, 1)
            verify(panel.saved[0] !== null)
            verify(AssetUtils.collectionContainsAsset(root.collection, panel.saved[0]))
        }
    }
}
