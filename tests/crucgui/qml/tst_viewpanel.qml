// VIEWER SETTINGS on the program's user settings: each control writes its
// setting, dependent controls follow their switch, meshes and environment
// maps of the user join the built-in ones.
import QtQuick 2.13
import QtTest 1.13
import QQCrucivel 1.0
import Panels 1.0
import Settings 1.0

Item {
    id: root
    width: 340
    height: 760

    ViewPanel { id: panel; anchors.fill: parent }
    // A second view of the same settings, as another window would have.
    QQUserSettings { id: other }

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
        name: "ViewPanel"
        when: windowShown

        function initTestCase() {
            tryVerify(function () { return UserSettings.loaded && panel.settings !== null }, 10000)
            UserSettings.resetSettings()
        }
        // Scrolls the panel so that the item is in view.
        function scrollTo(item) {
            let flickable = item.parent
            while (flickable && flickable.contentY === undefined)
                flickable = flickable.parent
            const y = item.mapToItem(flickable.contentItem, 0, 0).y
            flickable.contentY = Math.max(0, Math.min(y - 20, flickable.contentHeight - flickable.height))
            waitForRendering(panel)
            return item
        }
        function chooseInCombo(combo, steps) {
            mouseClick(combo)
            tryVerify(function () { return combo.popup.opened })
            for (let i = 0; i < Math.abs(steps); ++i)
                keyClick(steps > 0 ? Qt.Key_Down : Qt.Key_Up)
            keyClick(Qt.Key_Return)
            tryVerify(function () { return !combo.popup.visible })
        }

        function test_a_defaults_look() {
            scrollTo(findChild(panel, "resolutionChoice"))
            mouseMove(root, root.width - 4, root.height - 4)
            verify(fixture.matchesReference(panel, "viewer_settings_panel"), fixture.lastMessage())
        }

        function test_resolution_and_samples() {
            const resolution = scrollTo(findChild(panel, "resolutionChoice"))
            compare(resolution.currentText, "1024 px")
            chooseInCombo(resolution, 1)
            compare(UserSettings.settings.viewportLogResolution, 11)
            compare(other.settings.viewportLogResolution, 11)
            chooseInCombo(resolution, -4)
            compare(UserSettings.settings.viewportLogResolution, -1)
            compare(resolution.currentText, "Auto")
            const samples = findChild(panel, "samplesChoice")
            compare(samples.currentText, "16")
            chooseInCombo(samples, 2)
            compare(UserSettings.settings.shaderNumberOfSamples, 64)
        }

        function test_shadow_controls_follow_the_switch() {
            const opacity = scrollTo(findChild(panel, "shadowsOpacity"))
            verify(!opacity.enabled)
            mouseClick(findChild(findChild(panel, "shadowsEnabled"), "fieldToggle"))
            verify(UserSettings.settings.shaderShadowsEnabled)
            verify(opacity.enabled)
            const slider = findChild(opacity, "fieldSlider0")
            mouseClick(slider, slider.leftPadding + 2, slider.height / 2)
            verify(UserSettings.settings.shaderShadowsOpacity < 0.1, UserSettings.settings.shaderShadowsOpacity)
            mouseClick(findChild(findChild(panel, "shadowsEnabled"), "fieldToggle"))
            verify(!UserSettings.settings.shaderShadowsEnabled)
        }

        function test_vector_and_angle_settings() {
            const scale = scrollTo(findChild(panel, "textureScale"))
            const v = findChild(scale, "fieldSlider1")
            mousePress(v, v.leftPadding + v.availableWidth / 2, v.height / 2)
            mouseMove(v, v.leftPadding + v.availableWidth, v.height / 2)
            mouseRelease(v, v.leftPadding + v.availableWidth, v.height / 2)
            fuzzyCompare(UserSettings.settings.textureScale.y, 16, 0.01)
            fuzzyCompare(UserSettings.settings.textureScale.x, 2, 0.01)
            const entry = findChild(scrollTo(findChild(panel, "environmentRotation")), "fieldEntry0")
            mouseClick(entry)
            entry.selectAll()
            keyClick(Qt.Key_9)
            keyClick(Qt.Key_0)
            keyClick(Qt.Key_Return)
            // Degrees typed, a quarter turn stored.
            fuzzyCompare(UserSettings.settings.environmentRotation, 0.25, 1e-4)
            compare(entry.text, "90.0")
        }

        function test_meshes_and_environments_of_the_user() {
            const meshes = scrollTo(findChild(panel, "meshChoice"))
            compare(meshes.currentText, "Sphere")
            chooseInCombo(meshes, 1)
            compare(UserSettings.settings.meshPath, "qrc:/meshes/cube.obj")
            verify(UserSettings.settings.meshChosenByUser)
            panel.addMesh("file:///tmp/meshes/vase.obj")
            compare(meshes.count, 6)
            compare(meshes.currentText, "vase.obj")
            compare(UserSettings.settings.userMeshPaths, ["file:///tmp/meshes/vase.obj"])
            panel.addMesh("file:///tmp/meshes/vase.obj")
            compare(meshes.count, 6)
            panel.addEnvironment("file:///tmp/sky.hdr")
            compare(findChild(panel, "environmentChoice").currentText, "sky.hdr")
            verify(UserSettings.settings.environmentMapChosenByUser)
            compare(UserSettings.settings.environmentMapPath, "file:///tmp/sky.hdr")
        }

        function test_background_colour() {
            const top = scrollTo(findChild(panel, "backgroundTop"))
            const red = findChild(top, "fieldSlider0")
            mouseClick(red, red.leftPadding + red.availableWidth, red.height / 2)
            fuzzyCompare(UserSettings.settings.backgroundGradientTopColor.r, 1, 0.01)
            fuzzyCompare(UserSettings.settings.backgroundGradientTopColor.g, 0.125, 0.01)
        }
    }
}
