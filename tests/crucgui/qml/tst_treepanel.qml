// LAYERS on a stack document of its own: a photograph imported into the
// empty stack gives the three-layer stack and a material; the photograph's
// usage chosen in its combo box; a starter material on top blended another
// way, hidden, dragged down, deleted with the key; the stack saved into the
// library; other kinds of import and files that are no images.
import QtQuick 2.13
import QtTest 1.13
import QQCrucivel 1.0
import Create 1.0

Item {
    id: root
    width: 320
    height: 700

    property var collection: null

    QQStackDocument { id: stackDocument }
    TreePanel { id: panel; anchors.fill: parent; document: stackDocument }
    QQAssetDatabase { id: materials; filter: QQAssetDatabase.ALL_MATERIALS; collectionAssetRef: root.collection }
    QQAssetDatabase { id: filters; filter: QQAssetDatabase.ALL_FILTERS }
    SignalSpy { id: nothingSpy; target: panel; signalName: "nothingImported" }
    TextMetrics { id: blendNameMetrics }
    SignalSpy { id: savedSpy; target: panel; signalName: "stackSaved" }
    // Each request of the layer panel for a render of the stack.
    SignalSpy { id: renderSpy; target: panel.tree; signalName: "evaluationNeeded" }
    // The channels of the stack's material, as the export panel lists them.
    QQChannelsManager { id: channels; showOnlyWorkflowChannels: false; supportedChannels: stackDocument.outputUsages }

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
    function rows() {
        const model = panel.tree.flattenedTreeModel
        const names = []
        for (let i = 0; i < model.rowCount(); ++i)
            names.push(model.data(model.index(i, 0), StackDataModelRoles.Name))
        return names
    }
    function filterRef(name) {
        const list = filters.assets
        for (let i = 0; i < list.rowCount(); ++i)
            if (list.data(list.index(i, 0), AssetDatabaseModelRoles.Name) === name)
                return list.data(list.index(i, 0), AssetDatabaseModelRoles.AssetRef)
        return null
    }
    function rowItem(name) {
        const list = findChild(panel, "layerList")
        list.forceLayout()
        return findChild(list, "layer_" + name)
    }

    TestCase {
        id: test
        name: "TreePanel"
        when: windowShown

        property string photo: ""

        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text.charAt(i))
        }
        function chooseInCombo(combo, row) {
            // Under heavy load the first click on a combo just made below
            // the list can miss it (the cause is not known yet): the test
            // clicks again, as a user would, until its menu is open.
            tryVerify(function () {
                if (!combo.popup.visible)
                    mouseClick(combo)
                return combo.popup.opened
            }, 20000)
            for (let step = combo.currentIndex < 0 ? 0 : combo.currentIndex; step !== row; step += row > step ? 1 : -1)
                keyClick(row > step ? Qt.Key_Down : Qt.Key_Up)
            keyClick(Qt.Key_Return)
            tryVerify(function () { return !combo.popup.visible })
        }
        function startStack(mode, urls) {
            stackDocument.createEmptyStack()
            tryCompare(panel, "layerCount", 0)
            const box = findChild(panel, "importModeBox")
            if (box.currentIndex !== mode)
                chooseInCombo(box, mode)
            compare(box.currentIndex, mode)
            panel.importUrls(urls)
        }

        function initTestCase() {
            root.collection = AssetUtils.addSubCollection(AssetUtils.getDefaultLibraryCollectionRef(), "Layers")
            compare(AssetUtils.addFilesToCollection(root.collection, [fixture.shippedUrl("Materials/Basics/planks.vgrar")]), 1)
            tryVerify(function () { return materials.assets.rowCount() === 1 }, 20000)
            photo = fixture.photographUrl("brick.png").toString()
        }
        function cleanupTestCase() {
            tryVerify(function () { return !stackDocument.isComputing && !stackDocument.isExporting }, 60000)
            AssetUtils.removeAssetFromCollection(AssetUtils.getDefaultLibraryCollectionRef(), root.collection)
        }

        function test_a_an_empty_stack_asks_for_photographs() {
            stackDocument.createEmptyStack()
            compare(panel.layerCount, 0)
            verify(findChild(panel, "emptyStackHint").visible)
            verify(!findChild(panel, "saveStackButton").enabled)
            verify(!findChild(panel, "blendModeBox").enabled)
            verify(!findChild(panel, "deleteLayerButton").enabled)
        }

        // Image to Material over the photograph over Base Material, and the
        // material of the stack: its channels, none the workflow only fills in.
        function test_b_a_photograph_builds_the_three_layer_stack() {
            startStack(0, [photo])
            tryCompare(panel, "layerCount", 3, 20000)
            compare(rows(), ["Image to Material", "brick.png", "Base Material"])
            verify(!findChild(panel, "emptyStackHint").visible)
            tryVerify(function () { return stackDocument.outputCount > 0 && !stackDocument.isComputing }, 60000)
            const usages = []
            for (let i = 0; i < channels.channels.rowCount(); ++i)
                usages.push(channels.channels.data(channels.channels.index(i, 0), ChannelsModel.ResolvedUsageName))
            console.log("channels of the photograph's material: " + usages)
            for (const usage of ["baseColor", "normal", "height", "roughness", "metallic", "ambientOcclusion"])
                verify(usages.indexOf(usage) >= 0, usage + " missing in " + usages)
            // The photograph's layer selected with the mouse shows its image and usage.
            mouseClick(rowItem("brick.png"))
            tryVerify(function () { return findChild(panel, "usageBox_brick.png") !== null })
            compare(findChild(panel, "usageBox_brick.png").currentText.length > 0, true)
            // The photograph is no blended layer, and its Blend box says so.
            const blend = findChild(panel, "blendModeBox")
            verify(!blend.enabled)
            compare(blend.displayText, "Not blended")
            mouseMove(root, root.width - 4, root.height - 4)
            verify(fixture.matchesReference(panel, "layers_panel"), fixture.lastMessage())
        }

        // The filter layer selected with the mouse shows its parameters below
        // the list with TWEAK's widgets; a click on a slider is one undo step
        // that changes the filter's preset and renders the stack again.
        function test_b_b_the_filter_layer_tuned_below_the_list() {
            mouseClick(rowItem("Image to Material"))
            let field = null
            tryVerify(function () { field = findChild(panel, "tweak_ao_strength"); return field !== null && field.item !== null },
                      10000)
            const area = findChild(panel, "layerParameters")
            verify(area.visible)
            // The input count is the stack's to write, not the user's.
            const count = findChild(panel, "tweak_input_count")
            verify(count === null || !count.visible, "the input count is offered")
            const preset = panel.selectedPresets[0]
            verify(!!preset)
            const before = Number(field.value)
            const slider = findChild(field, "fieldSlider0")
            verify(slider !== null)
            tryVerify(function () { return !stackDocument.isComputing }, 60000)
            const renders = renderSpy.count
            mouseClick(slider, slider.leftPadding + slider.availableWidth - 1, slider.height / 2)
            tryVerify(function () { return Math.abs(Number(field.value) - before) > 1e-3 }, 5000, "value " + field.value)
            const after = Number(field.value)
            // The stack asked for a render of the edited preset.
            tryVerify(function () { return renderSpy.count > renders }, 10000)
            tryVerify(function () { return !stackDocument.isComputing }, 60000)
            // One step back gives the value before the click.
            stackDocument.undo()
            tryVerify(function () { return Math.abs(Number(field.value) - before) < 1e-3 }, 5000, "undone to " + field.value)
            verify(Math.abs(after - before) > 1e-3)
            stackDocument.redo()
            tryVerify(function () { return Math.abs(Number(field.value) - after) < 1e-3 }, 5000, "redone to " + field.value)
            stackDocument.undo()
            tryVerify(function () { return Math.abs(Number(field.value) - before) < 1e-3 }, 5000)
            // The pointer leaves the rows; the grab waits until what it shows
            // has stopped changing.
            mouseMove(root, root.width - 4, root.height - 4)
            verify(fixture.matchesReference(panel, "layer_parameters"), fixture.lastMessage())

            // The image layer has no parameters of its own: the area stays
            // where it is, empty, and the list above keeps its rows' places.
            const listHeight = findChild(panel, "layerList").height
            mouseClick(rowItem("brick.png"))
            tryVerify(function () { return !findChild(panel, "tweak_ao_strength") || !findChild(panel, "tweak_ao_strength").visible })
            compare(findChild(panel, "layerList").height, listHeight)
            compare(findChild(panel, "layerUnavailableReason").visible, false)
        }

        // A built-in filter on top: its choices listed in its combo boxes and
        // its mask shown as an image (none yet).
        function test_b_c_a_built_in_filter_tuned_below_the_list() {
            let lumarest = null
            tryVerify(function () { lumarest = filterRef("Image Lumarest"); return lumarest !== null }, 10000)
            panel.insertAssetFromViewport(lumarest)
            tryCompare(panel, "layerCount", 4, 20000)
            compare(rows()[0], "Image Lumarest")
            mouseClick(rowItem("Image Lumarest"))
            // Above Image to Material a material reaches it: the layer says
            // it does nothing there, before it would wait for a mask.
            const reason = findChild(panel, "layerUnavailableReason")
            tryVerify(function () { return reason.visible }, 10000)
            compare(reason.text, "Image Lumarest does nothing here: it works on photographs, and what reaches it is a "
                                 + "material. Its input passes through unchanged; place it directly under Image to Material, "
                                 + "between it and the photograph.")
            let colour = null
            tryVerify(function () {
                const field = findChild(panel, "tweak_color_adaptation")
                colour = field && field.item ? findChild(field, "fieldCombo") : null
                return colour !== null
            }, 10000)
            compare(colour.count, 4)
            compare(colour.currentText, "None")
            const rotation = findChild(findChild(panel, "tweak_rotation_adaptation"), "fieldCombo")
            compare(rotation.count, 5)
            // Chosen with the keys of the focused combo: under heavy load a
            // click on it in this panel does not reach it (not yet found why).
            rotation.forceActiveFocus()
            for (let step = rotation.currentIndex < 0 ? 0 : rotation.currentIndex; step !== 2; step += step < 2 ? 1 : -1)
                keyClick(step < 2 ? Qt.Key_Down : Qt.Key_Up)
            tryCompare(rotation, "currentText", "Medium")
            compare(Number(findChild(panel, "tweak_rotation_adaptation").value), 2)
            const mask = findChild(findChild(panel, "tweak_tgt_mask"), "imageName")
            verify(mask !== null)
            compare(mask.text, "No image")
            // "Choose…" asks for the file in a dialog, for this parameter.
            const groups = findChild(panel, "layerTweaks")
            verify(groups !== null)
            verify(!groups.imageDialog.visible)
            // The dialog is a window of its own; on a display without a window
            // manager the X server refuses it the keyboard focus Qt asks for
            // as it maps it.
            ignoreWarning(new RegExp("XCB error: 8 \\(BadMatch\\).*SetInputFocus"))
            mouseClick(findChild(findChild(panel, "tweak_tgt_mask"), "browseButton"))
            tryVerify(function () { return groups.imageDialog.visible })
            compare(groups.imageDialog.view, findChild(panel, "tweak_tgt_mask").view)
            groups.imageDialog.close()
            tryVerify(function () { return !groups.imageDialog.visible })
            // A chosen image shows by its file's name.
            findChild(panel, "tweak_tgt_mask").view.imageUrl = photo
            tryCompare(mask, "text", "brick.png")
            stackDocument.undo()
            tryCompare(mask, "text", "No image")


            mouseClick(rowItem("Image Lumarest"))
            tryVerify(function () { return panel.tree.stackDataModel.stageIsSelected })
            keyClick(Qt.Key_Delete)
            tryCompare(panel, "layerCount", 3)
            compare(rows(), ["Image to Material", "brick.png", "Base Material"])
        }

        // The usage of the photograph, chosen with the keys, is the image's.
        function test_c_the_usage_of_a_photograph() {
            mouseClick(rowItem("brick.png"))
            tryVerify(function () { return findChild(panel, "usageBox_brick.png") !== null })
            const box = findChild(panel, "usageBox_brick.png")
            verify(box.count > 1)
            const target = box.currentIndex === 0 ? 1 : 0
            const wanted = box.textAt(target)
            chooseInCombo(box, target)
            tryVerify(function () { const now = findChild(panel, "usageBox_brick.png"); return now && now.currentText === wanted })
            const images = panel.tree.stackDataModel.selectedImageImportDataModel
            compare(images.rowCount(), 1)
            const usage = images.data(images.index(0, 0), 260)
            const all = images.data(images.index(0, 0), 259)
            compare(all.data(all.index(target, 0), UsageRoles.ResolveName), usage)
        }

        // A starter material on top: a blend layer whose mode comes from the
        // seven keys of the menu; hidden and shown again; dragged under the
        // next layer; deleted with the Delete key.
        function test_d_a_material_layer_blended_hidden_moved_and_deleted() {
            const planks = materials.assets.data(materials.assets.index(0, 0), AssetDatabaseModelRoles.AssetRef)
            panel.insertAssetFromViewport(planks)
            tryCompare(panel, "layerCount", 4, 20000)
            const name = rows()[0]
            mouseClick(rowItem(name))
            const blend = findChild(panel, "blendModeBox")
            tryVerify(function () { return blend.enabled })
            compare(blend.count, 7)
            compare(panel.tree.stackDataModel.blendMode, "blendHeight")
            compare(blend.currentText, "Height")
            // Every mode's name is shown whole in the box at the window's
            // panel width ("Ambient Occlusion" was cut).
            const shown = blend.contentItem
            const room = shown.width - (shown.leftPadding || 0) - (shown.rightPadding || 0)
            for (let i = 0; i < blend.count; ++i) {
                blendNameMetrics.font = shown.font
                blendNameMetrics.text = blend.textAt(i)
                verify(blendNameMetrics.advanceWidth <= room,
                       blend.textAt(i) + ": " + blendNameMetrics.advanceWidth + " px in " + room)
            }
            chooseInCombo(blend, 4)
            tryCompare(panel.tree.stackDataModel, "blendMode", "blendOpacity")
            compare(blend.currentText, "Opacity")

            const model = panel.tree.flattenedTreeModel
            mouseClick(findChild(rowItem(name), "layerVisibility_" + name))
            tryVerify(function () { return model.data(model.index(0, 0), StackDataModelRoles.IsVisible) === false })
            mouseClick(findChild(rowItem(name), "layerVisibility_" + name))
            tryVerify(function () { return model.data(model.index(0, 0), StackDataModelRoles.IsVisible) === true })

            // Dragged onto the row below it, it goes under that row.
            const from = rowItem(name)
            const below = rowItem(rows()[1])
            const second = rows()[1]
            mousePress(from, from.width / 2, from.height / 2)
            for (let step = 1; step <= 8; ++step)
                mouseMove(from, from.width / 2, from.height / 2 + step * (below.y - from.y) / 8)
            mouseRelease(from, from.width / 2, from.height / 2 + below.y - from.y)
            tryVerify(function () { return rows()[0] === second && rows()[1] === name }, 5000, String(rows()))

            mouseClick(rowItem(name))
            tryVerify(function () { return panel.tree.stackDataModel.stageIsSelected })
            keyClick(Qt.Key_Delete)
            tryCompare(panel, "layerCount", 3)
            compare(rows(), ["Image to Material", "brick.png", "Base Material"])
            // The button deletes the selected layer too; undo brings it back.
            mouseClick(rowItem("Image to Material"))
            mouseClick(findChild(panel, "deleteLayerButton"))
            tryCompare(panel, "layerCount", 2)
            stackDocument.undo()
            tryCompare(panel, "layerCount", 3)
        }

        // Saved under a typed name: a stack asset of the library.
        function test_e_the_stack_saved() {
            const field = findChild(panel, "saveNameField")
            verify(field.enabled)
            mouseClick(field)
            typeText("Brick wall")
            savedSpy.clear()
            panel.saveCollectionRef = root.collection
            mouseClick(findChild(panel, "saveStackButton"))
            tryCompare(savedSpy, "count", 1, 30000)
            tryVerify(function () { return materials.assets.rowCount() === 2 }, 20000)

            // The saved stack opened again shows its name, ready for Save to
            // write over it; a stack never saved shows none.
            let saved = null
            for (let i = 0; i < materials.assets.rowCount(); ++i)
                if (materials.assets.data(materials.assets.index(i, 0), AssetDatabaseModelRoles.Name) === "Brick wall")
                    saved = materials.assets.data(materials.assets.index(i, 0), AssetDatabaseModelRoles.AssetRef)
            verify(saved)
            field.text = ""
            panel.documentName = "Brick wall"
            panel.documentRef = saved
            compare(field.text, "Brick wall")
            panel.documentRef = null
            compare(field.text, "")
            panel.documentName = ""
        }

        // The other kinds of import on an empty stack, and files that are no
        // images, which change nothing.
        function test_f_other_imports_and_no_images() {
            const cases = [
                { tag: "as a bitmap", mode: 2 },
                { tag: "multiangle", mode: 1 },
            ]
            startStack(0, [photo])
            tryCompare(panel, "layerCount", 3, 20000)
            const withI2M = rows()
            for (const c of cases) {
                startStack(c.mode, [photo])
                tryVerify(function () { return panel.layerCount > 0 }, 20000, c.tag)
                verify(rows().indexOf("brick.png") >= 0, c.tag + ": " + rows())
                verify(JSON.stringify(rows()) !== JSON.stringify(withI2M), c.tag + ": " + rows())
            }
            // A second photograph goes directly under the stack's photograph
            // filter, over the first, which it covers there; a stack without
            // one takes it on top.
            const grass = fixture.photographUrl("grass.png").toString()
            const onto = [
                { tag: "onto Image to Material", mode: 0,
                  rows: function (started) { return ["Image to Material", "grass.png", "brick.png", "Base Material"] } },
                { tag: "onto bitmaps", mode: 2, rows: function (started) { return ["grass.png"].concat(started) } },
            ]
            for (const c of onto) {
                startStack(c.mode, [photo])
                tryVerify(function () { return panel.layerCount > 0 }, 20000, c.tag)
                const expected = c.rows(rows())
                panel.importUrls([grass])
                tryCompare(panel, "layerCount", expected.length, 20000, c.tag)
                compare(JSON.stringify(rows()), JSON.stringify(expected), c.tag)
            }
            nothingSpy.clear()
            const notes = fixture.writeFile(fixture.folderUrl("notes").toString().replace(/^file:\/\//, ""), "notes.png")
            const before = rows()
            panel.importUrls(["file://" + notes])
            // The files are judged off the window's thread: the answer comes
            // once the judgement has.
            tryCompare(nothingSpy, "count", 1, 20000)
            compare(rows(), before)
            chooseInCombo(findChild(panel, "importModeBox"), 0)
        }
    }
}
