// EXPORT on a shipped starter material: its channels ticked after the
// workflow, an export typed and clicked that writes only the ticked ones and
// shows in the queue, the warning about files it would replace, refusals,
// a whole collection exported material by material, and the export presets
// chosen, imported, renamed, offered or not, replaced and deleted.
import QtQuick 2.13
import QtTest 1.13
import QQCrucivel 1.0
import Panels 1.0
import Settings 1.0

Item {
    id: root
    width: 320
    height: 1040

    property var collection: null
    // Two starter materials, the Collection target's.
    property var pair: null

    QQStackDocument { id: stackDocument }
    ExportPanel { id: panel; anchors.fill: parent; document: stackDocument; userSettings: UserSettings }
    Component {
        id: reopened
        ExportPanel { width: 320; height: 1040; visible: false; document: stackDocument; userSettings: UserSettings }
    }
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
    function channelNames() {
        const names = []
        const model = panel.channelsManager.channels
        for (let i = 0; i < model.rowCount(); ++i)
            names.push(model.data(model.index(i, 0), ChannelsModel.ResolvedUsageName))
        return names
    }
    function tickedNames() {
        const names = []
        const model = panel.channelsManager.channels
        for (let i = 0; i < model.rowCount(); ++i)
            if (model.data(model.index(i, 0), ChannelsModel.ComputeEnabledRole))
                names.push(model.data(model.index(i, 0), ChannelsModel.ResolvedUsageName))
        return names
    }

    TestCase {
        id: test
        name: "ExportPanel"
        when: windowShown

        property string folder: ""

        // The item scrolled into the panel's details when it is one of
        // them, then clicked once its middle shows there (the layout may
        // still move it while the panel updates).
        function press(item) {
            const flick = findChild(panel, "exportDetails").contentItem
            const hitsItem = function () {
                const middle = item.mapToItem(root, item.width / 2, item.height / 2)
                let hit = root
                for (let next = root; next;) {
                    hit = next
                    const local = hit.mapFromItem(root, middle.x, middle.y)
                    next = hit.childAt(local.x, local.y)
                }
                for (let up = hit; up; up = up.parent)
                    if (up === item)
                        return !flick.moving
                return false
            }
            tryVerify(function () {
                if (hitsItem())
                    return true
                const top = item.mapToItem(flick.contentItem, 0, 0).y
                if (top < flick.contentY || top + item.height > flick.contentY + flick.height)
                    flick.contentY = Math.max(0, Math.min(top, top + item.height - flick.height))
                return false
            }, 5000, item.objectName + " does not show")
            mouseClick(item)
        }
        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text.charAt(i))
        }
        function typeInto(name, text) {
            const field = findChild(panel, name)
            press(field)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_Delete)
            typeText(text)
            compare(field.text, text)
        }
        function exportAndWait() {
            const button = findChild(panel, "exportButton")
            tryVerify(function () { return button.enabled }, 5000)
            mouseClick(button)
            tryVerify(function () { return !stackDocument.isExporting && panel.status !== "Exporting…" }, 60000)
        }
        function chooseInCombo(name, row) {
            const combo = findChild(panel, name)
            press(combo)
            tryVerify(function () { return combo.popup.opened })
            for (let step = combo.currentIndex; step !== row; step += row > step ? 1 : -1)
                keyClick(row > step ? Qt.Key_Down : Qt.Key_Up)
            keyClick(Qt.Key_Return)
            tryCompare(combo, "currentIndex", row)
        }

        function initTestCase() {
            tryVerify(function () { return UserSettings.loaded }, 10000)
            root.collection = AssetUtils.addSubCollection(AssetUtils.getDefaultLibraryCollectionRef(), "Export")
            compare(AssetUtils.addFilesToCollection(root.collection, [fixture.shippedUrl("Materials/Basics/planks.vgrar")]), 1)
            tryVerify(function () { return materials.assets.rowCount() === 1 }, 20000)
            stackDocument.sourceRef = materials.assets.data(materials.assets.index(0, 0), AssetDatabaseModelRoles.AssetRef)
            folder = fixture.folderUrl("export").toString().replace(/^file:\/\//, "")
            root.pair = AssetUtils.addSubCollection(AssetUtils.getDefaultLibraryCollectionRef(), "Pair")
            compare(AssetUtils.addFilesToCollection(root.pair, [fixture.shippedUrl("Materials/Basics/planks.vgrar"),
                                                                fixture.shippedUrl("Materials/Basics/tiles.vgrar")]), 2)
            tryVerify(function () { return AssetUtils.getMaterialCountInCollection(root.pair, true) === 2 }, 20000)
        }
        function cleanupTestCase() {
            tryVerify(function () { return !stackDocument.isComputing && !stackDocument.isExporting }, 60000)
            stackDocument.sourceRef = null
            AssetUtils.removeAssetFromCollection(AssetUtils.getDefaultLibraryCollectionRef(), root.collection)
            AssetUtils.removeAssetFromCollection(AssetUtils.getDefaultLibraryCollectionRef(), root.pair)
        }

        // The names of the materials of the newest export, a collection's.
        function memberNames() {
            const members = panel.exporter.tasks.data(panel.exporter.tasks.index(0, 0), 7)
            const names = []
            for (let i = 0; members && i < members.rowCount(); ++i)
                names.push(members.data(members.index(i, 0), 3))
            return names
        }

        // One row per output of the material, in the channel order; the
        // workflow's channels ticked.
        function test_a_the_material_channels_ticked_after_the_workflow() {
            tryVerify(function () { return channelNames().length > 0 }, 20000)
            const names = channelNames()
            compare(names.slice(0, 2), ["baseColor", "normal"], names)
            for (const usage of ["baseColor", "normal", "roughness", "metallic", "height"])
                verify(tickedNames().indexOf(usage) >= 0, usage + " not ticked in " + tickedNames())
            compare(stackDocument.outputUsages.length, names.length)
            for (const name of names)
                verify(findChild(panel, "channel_" + name) !== null, name)
            // Shown by label, as the other channel lists show them.
            compare(findChild(panel, "channel_baseColor").text, "Base Color")
            compare(findChild(panel, "channel_normal").text, "Normal")
            tryVerify(function () { return findChild(panel, "exportSize").text.indexOf("Uncompressed size: ") === 0
                                           && findChild(panel, "exportSize").text !== "Uncompressed size: " }, 20000)
        }

        // A preset's name is read whole: one longer than its half of the
        // panel goes on to further lines and its box grows to hold them
        // ("Normal With Green Flipped" showed as "Normal With Green …").
        function test_b_long_preset_names_are_shown_whole_data() {
            return [
                { tag: "short", name: "Specular Glossiness", lines: 1 },
                { tag: "long", name: "Normal With Green Flipped", lines: 2 },
                { tag: "longest", name: "Packed Occlusion Roughness Metallic", lines: 2 },
            ]
        }
        function test_b_long_preset_names_are_shown_whole(data) {
            tryVerify(function () { return findChild(panel, "offeredPreset_" + data.name) !== null }, 20000)
            const box = findChild(panel, "offeredPreset_" + data.name)
            const label = box.contentItem
            compare(label.text, data.name)
            verify(!label.truncated, data.name)
            compare(label.lineCount, data.lines)
            verify(label.contentWidth <= label.width - label.leftPadding, label.contentWidth + " of " + label.width)
            verify(box.height >= label.contentHeight + box.topPadding + box.bottomPadding, box.height)
            if (data.lines === 1)
                compare(box.height, 32)
        }

        function test_b_the_panel_picture() {
            typeInto("exportFolderField", folder)
            typeInto("exportNameField", "planks")
            tryVerify(function () { return findChild(panel, "exportFreeSpace").text.indexOf("Free space: ") === 0 })
            tryVerify(function () { return findChild(panel, "exportSize").text.indexOf("…") < 0 }, 20000)
            // The presets offered come in after the library has read them.
            tryVerify(function () {
                return ["Normal With Green Flipped", "Packed Occlusion Roughness Metallic", "Specular Glossiness"]
                    .every(function (name) { return findChild(panel, "offeredPreset_" + name) !== null })
            }, 20000)
            mouseMove(root, root.width - 4, root.height - 4)
            // The folder and the room on its volume change from run to run.
            verify(fixture.matchesReference(panel, "export_panel", [findChild(panel, "exportFolderField"),
                                                                    findChild(panel, "exportFreeSpace")]),
                   fixture.lastMessage())
        }

        // Unticked with the mouse, a channel is not written; the other
        // ticked ones are, and the export is a finished task of the queue.
        function test_c_an_export_writes_only_the_ticked_channels() {
            typeInto("exportFolderField", folder)
            typeInto("exportNameField", "planks")
            const normal = findChild(panel, "channel_normal")
            verify(normal.checked)
            press(normal)
            tryVerify(function () { return tickedNames().indexOf("normal") < 0 })
            const ticked = tickedNames()
            verify(ticked.length > 0)
            tryCompare(findChild(panel, "exportOverwriteWarning"), "visible", false)
            exportAndWait()
            compare(panel.statusIsError, false, panel.status)
            compare(panel.status, ticked.length + " file(s) exported.")
            for (const usage of channelNames()) {
                const url = "file://" + folder + "/planks_" + usage + ".png"
                compare(fixture.fileExists(url), ticked.indexOf(usage) >= 0, usage)
            }
            const tasks = findChild(panel, "exportTaskList")
            compare(tasks.count, 1)
            compare(panel.statusText(tasks.model.data(tasks.model.index(0, 0), 2)), "done")
            // The queue counts the files the status line counts.
            compare(findChild(panel, "exportTask_planks").text,
                    "planks: done, " + ticked.length + " of " + ticked.length + " files")
            // The same export again would replace every file it writes.
            const warning = findChild(panel, "exportOverwriteWarning")
            tryVerify(function () { return warning.visible })
            for (const usage of ticked)
                verify(warning.text.indexOf("planks_" + usage + ".png") >= 0, warning.text)
            verify(warning.text.indexOf("planks_normal.png") < 0, warning.text)
            // The tick given by hand stays after the material's channels are listed again.
            stackDocument.sourceRef = null
            tryVerify(function () { return channelNames().length === 0 })
            stackDocument.sourceRef = materials.assets.data(materials.assets.index(0, 0), AssetDatabaseModelRoles.AssetRef)
            tryVerify(function () { return channelNames().length > 0 })
            verify(tickedNames().indexOf("normal") < 0)
            // And in the panel opened again, through the user settings.
            const again = reopened.createObject(root)
            tryVerify(function () { return again.channelsManager.channels.rowCount() > 0 }, 20000)
            const model = again.channelsManager.channels
            for (let i = 0; i < model.rowCount(); ++i) {
                const index = model.index(i, 0)
                compare(model.data(index, ChannelsModel.ComputeEnabledRole),
                        model.data(index, ChannelsModel.ResolvedUsageName) !== "normal",
                        model.data(index, ChannelsModel.ResolvedUsageName))
            }
            again.destroy()
            tryVerify(function () { const box = findChild(panel, "channel_normal")
                                    return box && box.width > 0 && !box.checked })
            waitForItemPolished(panel)
            press(findChild(panel, "channel_normal"))
            tryVerify(function () { return tickedNames().indexOf("normal") >= 0 })
        }

        // A subfolder named after the export holds the files, in a folder
        // whose name has characters that mean something in a URL; a cleared
        // queue keeps nothing finished.
        function test_d_a_subfolder_and_the_queue_cleared() {
            const odd = fixture.folderUrl("export/odd #1%20?").toString().replace(/^file:\/\//, "")
            const path = decodeURIComponent(odd)
            verify(path.indexOf("odd #1%20?") > 0, path)
            typeInto("exportFolderField", path)
            typeInto("exportNameField", "sub")
            press(findChild(panel, "exportSubfolderBox"))
            verify(findChild(panel, "exportSubfolderBox").checked)
            tryCompare(findChild(panel, "exportOverwriteWarning"), "visible", false)
            exportAndWait()
            compare(panel.statusIsError, false, panel.status)
            verify(fixture.pathExists(path + "/sub/sub_baseColor.png"))
            verify(!fixture.pathExists(path + "/sub_baseColor.png"))
            // The files it wrote are found again through the folder's URL.
            const warning = findChild(panel, "exportOverwriteWarning")
            tryVerify(function () { return warning.visible })
            verify(warning.text.indexOf("sub_baseColor.png") >= 0, warning.text)
            compare(findChild(panel, "exportTaskList").count, 2)
            press(findChild(panel, "exportClearTasksButton"))
            tryCompare(findChild(panel, "exportTaskList"), "count", 0)
            press(findChild(panel, "exportSubfolderBox"))
        }

        function test_e_refusals_write_nothing() {
            const cases = [
                { tag: "an empty name", folder: folder, name: "", message: "The export name \"\" is not a file name." },
                { tag: "a missing folder", folder: folder + "/none", name: "oak",
                  message: "The export folder \"" + folder + "/none\" does not exist." },
            ]
            for (const c of cases) {
                typeInto("exportFolderField", c.folder)
                typeInto("exportNameField", c.name)
                press(findChild(panel, "exportButton"))
                tryCompare(panel, "status", c.message)
                compare(panel.statusIsError, true)
                verify(!fixture.fileExists("file://" + folder + "/oak_baseColor.png"), c.tag)
            }
            // A panel closed during its export leaves the document free to export again.
            const closed = reopened.createObject(root)
            tryVerify(function () { return closed.channelsManager.exportableChannels.length > 0 }, 20000)
            stackDocument.exportImages(folder, "closed", "png", 9, closed.channelsManager.exportableChannels, false, null,
                                       closed.exporter)
            verify(stackDocument.isExporting)
            closed.destroy()
            tryVerify(function () { return !stackDocument.isExporting }, 20000)
            compare(panel.status, "The export failed.")
            // A file that cannot be written fails the export, which says why;
            // the other channels are written.
            const single = fixture.folderUrl("export/single").toString().replace(/^file:\/\//, "")
            fixture.folderUrl("export/single/taken_baseColor.png")
            typeInto("exportFolderField", single)
            typeInto("exportNameField", "taken")
            exportAndWait()
            compare(panel.statusIsError, true)
            compare(panel.status, "The export failed: 1 of " + tickedNames().length + " files could not be written: "
                    + "taken_baseColor.png (Refusing to write '" + single + "/taken_baseColor.png': it is not a regular file)")
            verify(fixture.pathExists(single + "/taken_roughness.png"))
            // With every channel unticked the button stays off; the document refuses too.
            stackDocument.exportImages(folder, "oak", "png", 9, ["opacity"], false, null, panel.exporter)
            compare(panel.status, "No channel of the material is chosen for the export.")
        }

        // The shipped presets after None; one imported beside them, chosen,
        // renamed and deleted.
        function test_f_presets_chosen_imported_renamed_and_deleted() {
            const box = findChild(panel, "exportPresetBox")
            tryVerify(function () { return box.count === 4 }, 20000)
            compare(box.textAt(0), "None")
            panel.exporter.importExportPreset(fixture.userPresetUrl())
            tryCompare(box, "count", 5, 20000)
            let row = -1
            for (let i = 0; i < box.count; ++i)
                if (box.model[i].custom)
                    row = i
            verify(row > 0)
            chooseInCombo("exportPresetBox", row)
            verify(panel.presetRef !== null)
            verify(findChild(panel, "exportPresetDeleteButton").enabled)
            const name = findChild(panel, "exportPresetNameField")
            compare(name.text, box.textAt(row))
            press(name)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            typeText("Mine")
            keyClick(Qt.Key_Return)
            tryVerify(function () { return panel.exporter.containsPreset("Mine") })
            compare(box.currentText, "Mine", "the renamed preset stays chosen")
            press(findChild(panel, "exportPresetDeleteButton"))
            tryCompare(box, "count", 4)
            compare(box.currentIndex, 0)
            verify(panel.presetRef === null)
            verify(!panel.exporter.containsPreset("Mine"))
            // A shipped preset cannot be deleted.
            chooseInCombo("exportPresetBox", 1)
            verify(!findChild(panel, "exportPresetDeleteButton").enabled)
            chooseInCombo("exportPresetBox", 0)
        }

        // The Collection target: every material of the collection into its
        // own subfolder and files named after it, with the ticked channels
        // only, its size that of both materials; a material that cannot be
        // written says why beside its row while the other one is written all
        // the same.
        function test_g_a_collection_exported_material_by_material() {
            const size = findChild(panel, "exportSize")
            const settled = function () { return size.text.indexOf("…") < 0 && size.text !== "Uncompressed size: " }
            tryVerify(settled, 20000)
            const materialSize = size.text
            panel.collectionRef = root.pair
            chooseInCombo("exportTargetBox", 1)
            compare(findChild(panel, "exportCollectionLabel").text, "Pair: 2 material(s), each named after itself")
            tryVerify(function () { return settled() && size.text !== materialSize }, 20000,
                      "the collection's size is the open material's: " + size.text)
            verify(!findChild(panel, "exportNameField").enabled)
            const out = fixture.folderUrl("export/pair").toString().replace(/^file:\/\//, "")
            typeInto("exportFolderField", out)
            // A subfolder per material unless the user said otherwise.
            verify(findChild(panel, "exportSubfolderBox").checked)
            press(findChild(panel, "channel_normal"))
            tryVerify(function () { return tickedNames().indexOf("normal") < 0 })
            const ticked = tickedNames()
            exportAndWait()
            tryCompare(panel, "status", "2 material(s) exported.", 60000)
            compare(findChild(panel, "exportTask_Pair").text, "Pair: done, 2 of 2 materials")
            compare(panel.statusIsError, false)
            const names = memberNames()
            compare(names.length, 2, names)
            verify(names[0] !== names[1], names)
            for (const name of names) {
                for (const usage of ["baseColor", "roughness", "height"])
                    verify(fixture.pathExists(out + "/" + name + "/" + name + "_" + usage + ".png"), name + " " + usage)
                for (const usage of channelNames()) {
                    if (fixture.pathExists(out + "/" + name + "/" + name + "_" + usage + ".png"))
                        verify(ticked.indexOf(usage) >= 0, name + ": " + usage + " was not ticked")
                }
                verify(!fixture.pathExists(out + "/" + name + "_baseColor.png"), name)
                compare(findChild(panel, "exportMemberTask_" + name).text,
                        name + ": done, " + ticked.length + " of " + ticked.length + " files")
                verify(!findChild(panel, "exportMemberError_" + name).visible)
            }

            // The same export again would replace the files of both.
            const warning = findChild(panel, "exportOverwriteWarning")
            tryVerify(function () { return warning.visible })
            for (const name of names) {
                verify(warning.text.indexOf(name + "_baseColor.png") >= 0, warning.text)
                verify(warning.text.indexOf(name + "_normal.png") < 0, warning.text)
            }

            // The first material's subfolder is taken by a file.
            press(findChild(panel, "exportClearTasksButton"))
            tryCompare(findChild(panel, "exportTaskList"), "count", 0)
            const blocked = fixture.folderUrl("export/blocked").toString().replace(/^file:\/\//, "")
            verify(fixture.writeFile(blocked, names[0]).length > 0)
            typeInto("exportFolderField", blocked)
            exportAndWait()
            tryVerify(function () { return panel.statusIsError }, 60000)
            compare(panel.status, "1 of 2 material(s) could not be exported: " + names[0] + ": The folder \""
                    + blocked + "/" + names[0] + "\" could not be made.")
            const error = findChild(panel, "exportMemberError_" + names[0])
            verify(error.visible)
            compare(error.text, "The folder \"" + blocked + "/" + names[0] + "\" could not be made.")
            verify(fixture.pathExists(blocked + "/" + names[1] + "/" + names[1] + "_baseColor.png"))
            verify(!findChild(panel, "exportMemberError_" + names[1]).visible)

            press(findChild(panel, "exportClearTasksButton"))
            press(findChild(panel, "channel_normal"))
            tryVerify(function () { return tickedNames().indexOf("normal") >= 0 })
            chooseInCombo("exportTargetBox", 0)
            verify(findChild(panel, "exportNameField").enabled)
        }

        // A preset left unticked among those offered leaves the choice, and
        // comes back once ticked again.
        function test_h_presets_offered() {
            const box = findChild(panel, "exportPresetBox")
            tryVerify(function () { return box.count === 4 }, 20000)
            const name = box.textAt(1)
            const offered = findChild(panel, "offeredPreset_" + name)
            verify(offered.checked)
            press(offered)
            tryCompare(box, "count", 3)
            for (let i = 0; i < box.count; ++i)
                verify(box.textAt(i) !== name, name)
            press(findChild(panel, "offeredPreset_" + name))
            tryCompare(box, "count", 4)
            compare(box.textAt(1), name)
        }

        // A preset of the user's own replaced by another file keeps its name
        // and stays chosen; the old file is gone from the list. A file that
        // cannot take its place is refused in words.
        function test_i_a_preset_replaced() {
            const box = findChild(panel, "exportPresetBox")
            tryVerify(function () { return box.count === 4 }, 20000)
            panel.exporter.importExportPreset(fixture.userPresetUrl())
            tryCompare(box, "count", 5, 20000)
            let row = -1
            for (let i = 0; i < box.count; ++i)
                if (box.model[i].custom)
                    row = i
            chooseInCombo("exportPresetBox", row)
            const name = findChild(panel, "exportPresetNameField")
            press(name)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            typeText("Mine")
            keyClick(Qt.Key_Return)
            tryCompare(box, "currentText", "Mine")
            verify(findChild(panel, "exportPresetReplaceButton").enabled)

            // A file that is no preset keeps the preset, and the status line
            // says so in red.
            const userPreset = fixture.userPresetUrl().toString().replace(/^file:\/\//, "")
            panel.replacePreset(fixture.shippedUrl(userPreset, "refused", "Shiny2.txt"))
            const status = findChild(panel, "exportStatus")
            compare(status.text, "The preset \"Mine\" is kept: \"Shiny2.txt\" is not a preset file.")
            verify(Qt.colorEqual(status.color, "#ff8080"), status.color)
            compare(box.count, 5)
            compare(box.currentText, "Mine")

            const replacement = fixture.shippedUrl(fixture.userPresetUrl().toString().replace(/^file:\/\//, ""),
                                                   "replacement", "Shiny2.vgrar")
            verify(replacement.toString().length > 0)
            panel.replacePreset(replacement)
            // The refusal no longer stands once the preset is replaced.
            compare(status.text, "")
            tryVerify(function () { return panel.exporter.presets.getPresetRefFromFileName(replacement) !== null }, 20000)
            compare(box.count, 5)
            tryCompare(box, "currentText", "Mine")
            verify(AssetUtils.compareAssetRefs(panel.presetRef,
                                               panel.exporter.presets.getPresetRefFromFileName(replacement)))
            verify(panel.exporter.presets.getPresetRefFromFileName(fixture.userPresetUrl()) === null)
            compare(name.text, "Mine")
            press(findChild(panel, "exportPresetDeleteButton"))
            tryCompare(box, "count", 4)
            verify(!findChild(panel, "exportPresetReplaceButton").enabled)
        }

        // The subfolder choice of each target and the preset chosen are
        // those of the panel opened again, as in the next run.
        function test_j_subfolders_and_preset_remembered() {
            const box = findChild(panel, "exportPresetBox")
            tryVerify(function () { return box.count === 4 }, 20000)
            chooseInCombo("exportPresetBox", 2)
            const preset = box.textAt(2)
            compare(findChild(panel, "exportSubfolderBox").checked, false)
            press(findChild(panel, "exportSubfolderBox"))
            chooseInCombo("exportTargetBox", 1)
            verify(findChild(panel, "exportSubfolderBox").checked)
            press(findChild(panel, "exportSubfolderBox"))
            verify(!findChild(panel, "exportSubfolderBox").checked)
            chooseInCombo("exportTargetBox", 0)
            verify(findChild(panel, "exportSubfolderBox").checked)

            const again = reopened.createObject(root)
            const againBox = findChild(again, "exportPresetBox")
            tryVerify(function () { return againBox.count === 4 }, 20000)
            compare(againBox.currentText, preset)
            verify(AssetUtils.compareAssetRefs(again.presetRef, panel.presetRef))
            verify(findChild(again, "exportSubfolderBox").checked)
            findChild(again, "exportTargetBox").currentIndex = 1
            verify(!findChild(again, "exportSubfolderBox").checked)
            again.destroy()

            // Back to the first choices: no subfolder for a material, one per
            // material of a collection, no preset.
            press(findChild(panel, "exportSubfolderBox"))
            chooseInCombo("exportTargetBox", 1)
            press(findChild(panel, "exportSubfolderBox"))
            chooseInCombo("exportTargetBox", 0)
            chooseInCombo("exportPresetBox", 0)
            compare(UserSettings.settings.exportCreateSubfolder, false)
            compare(UserSettings.settings.exportCreateSubfolderPerMaterial, true)
            compare(UserSettings.settings.exportFilterId.byteLength, 0)
        }

        // The Collection target of a collection that holds no material offers
        // no export and says so, until a material joins it; its line is read
        // whole, on further lines when the collection's name is long (it was
        // cut in the middle, and an empty collection's export was offered and
        // told "0 material(s) exported.").
        function test_k_an_empty_collection_offers_no_export() {
            const name = "Photographs of the harbour walls, kept for later"
            const empty = AssetUtils.addSubCollection(AssetUtils.getDefaultLibraryCollectionRef(), name)
            verify(empty !== null)
            const button = findChild(panel, "exportButton")
            const label = findChild(panel, "exportCollectionLabel")
            panel.collectionRef = root.pair
            chooseInCombo("exportTargetBox", 1)
            tryVerify(function () { return button.enabled }, 5000)
            verify(!label.truncated, label.text)

            panel.collectionRef = empty
            tryCompare(label, "text", name + ": no material to export")
            verify(!button.enabled)
            verify(!label.truncated)
            verify(label.lineCount >= 2, label.lineCount)
            verify(label.contentWidth <= label.width, label.contentWidth + " of " + label.width)

            compare(AssetUtils.addFilesToCollection(empty, [fixture.shippedUrl("Materials/Basics/planks.vgrar")]), 1)
            tryCompare(label, "text", name + ": 1 material(s), each named after itself", 20000)
            tryVerify(function () { return button.enabled }, 5000)
            chooseInCombo("exportTargetBox", 0)
            panel.collectionRef = root.pair
            AssetUtils.removeAssetFromCollection(AssetUtils.getDefaultLibraryCollectionRef(), empty)
        }

        // A collection that holds a photograph beside its material (the
        // Explore lab's drop puts images there) exports the material and
        // says what it left out: the photograph got an empty folder of its
        // name and was counted ("2 material(s) exported." for one).
        function test_l_a_photograph_of_a_collection_is_left_out_and_said() {
            const mixed = AssetUtils.addSubCollection(AssetUtils.getDefaultLibraryCollectionRef(), "Mixed")
            verify(mixed !== null)
            compare(AssetUtils.addFilesToCollection(mixed, [fixture.shippedUrl("Materials/Basics/planks.vgrar")]), 1)
            compare(AssetUtils.addImagesToCollection(mixed, [fixture.photographUrl("brick.png")]), 1)
            panel.collectionRef = mixed
            chooseInCombo("exportTargetBox", 1)
            const label = findChild(panel, "exportCollectionLabel")
            tryCompare(label, "text", "Mixed: 1 material(s), each named after itself", 20000)
            const out = fixture.folderUrl("export/mixed").toString().replace(/^file:\/\//, "")
            typeInto("exportFolderField", out)
            verify(findChild(panel, "exportSubfolderBox").checked)
            exportAndWait()
            tryVerify(function () { return panel.status.indexOf("material(s)") >= 0 }, 60000)
            compare(panel.status, "1 material(s) exported. Left out, as no material: \"brick.png\".")
            compare(panel.statusIsError, false)
            compare(findChild(panel, "exportTask_Mixed").text, "Mixed: done, 1 of 1 materials")
            const names = memberNames()
            compare(names.length, 1, names)
            compare(fixture.entries(out), [names[0]])
            verify(fixture.pathExists(out + "/" + names[0] + "/" + names[0] + "_baseColor.png"))
            chooseInCombo("exportTargetBox", 0)
            panel.collectionRef = root.pair
            AssetUtils.removeAssetFromCollection(AssetUtils.getDefaultLibraryCollectionRef(), mixed)
        }
    }
}
