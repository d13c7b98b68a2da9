// The EXPORT panel: the current material written as one image per ticked
// channel, "<name>_<usage>.<format>" in the chosen folder (or its subfolder
// named after the export) at the chosen resolution, through an export preset
// when one is chosen; or every material of a collection, each named after
// itself the same way (its subfolder named after it). Below the Export
// button: the channels, the presets and those offered, the size of the files
// and the room left, the files an export would replace, and the queue of the
// exports run, with each material's progress and what went wrong. The
// folder, format, resolution, ticks, subfolder choices and preset are kept
// in the user settings from one run to the next.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.15
import QtQml 2.15
import QQCrucivel 1.0
import Utils 1.0
import Widgets 1.0

Item {
    id: panel

    // The document to export (a QQStackDocument).
    property var document: null
    // The name of the saved stack shown, empty for one never saved: the
    // export's files are named after it.
    property string stackName: ""
    onStackNameChanged: nameField.text = stackName.length > 0 ? stackName.replace(/[\/\\]/g, "_") : "material"
    // The collection the Collection target exports (the RESOURCES panel's).
    property var collectionRef: AssetUtils.getDefaultLibraryCollectionRef()
    readonly property bool exportsCollection: targetBox.currentIndex === 1
    // The materials the Collection target would write, its sub-collections'
    // too: none, and there is nothing to export.
    property int collectionMaterialCount: 0
    function refreshCollectionMaterialCount() {
        collectionMaterialCount = exportsCollection && collectionRef
                ? AssetUtils.getMaterialCountInCollection(collectionRef, true) : 0;
    }
    onCollectionRefChanged: refreshCollectionMaterialCount()
    // A collection export of this panel runs: it is the newest task.
    property bool collectionExporting: false
    // The display name of a preset being replaced, chosen again once it is back.
    property string replacedPresetName: ""
    property var userSettings: null
    readonly property var formats: ["png", "jpg", "tif", "tga"]
    readonly property var resolutions: [9, 10, 11, 12]
    property string status: ""
    property bool statusIsError: false
    // The last refusal of a replaced preset, which a replacement that
    // succeeds takes from the status line.
    property string presetRefusal: ""
    // The preset the export goes through, null for none.
    property var presetRef: null
    // Until a preset is chosen here, the one chosen last (in an earlier run
    // too) is taken again once the presets are listed.
    property bool presetChosen: false
    // The file names an export with the current choices would replace.
    property var existingFiles: []
    readonly property alias exporter: exporter
    readonly property alias channelsManager: channelsManager
    // The current material of an empty stack makes no channel: nothing to
    // export, with a preset or without.
    readonly property bool materialMakesNothing: !exportsCollection && document !== null
                                                 && document.tempPresetRef !== null
                                                 && document.outputUsages.length === 0
    readonly property string format: formats[formatBox.currentIndex]
    readonly property int log2Res: resolutions[resolutionBox.currentIndex]

    signal exported(bool success, string message)

    function settingsValue(name, fallback) {
        return userSettings && userSettings.settings && userSettings.settings[name] ? userSettings.settings[name]
                                                                                    : fallback;
    }
    // The subfolder choice of the target: one for a material, one for the
    // materials of a collection.
    function subfolderSetting() {
        return exportsCollection ? "exportCreateSubfolderPerMaterial" : "exportCreateSubfolder";
    }
    function rememberedSubfolder() {
        return userSettings && userSettings.settings ? userSettings.settings[subfolderSetting()] === true
                                                     : exportsCollection;
    }
    function rememberSubfolder(checked) {
        if (userSettings && userSettings.settings)
            userSettings.settings[subfolderSetting()] = checked;
    }
    function rememberedPreset() {
        var id = userSettings && userSettings.settings ? userSettings.settings.exportFilterId : null;
        return id && id.byteLength > 0 ? AssetUtils.getAssetReferenceFromId(id) : null;
    }
    function choosePreset(ref) {
        presetChosen = true;
        presetRef = ref;
        if (userSettings && userSettings.settings)
            userSettings.settings.exportFilterId = AssetUtils.getAssetReferenceId(ref);
    }

    // The folder as a file URL; each part of a typed path is encoded, so
    // that "#", "?" or "%" in a folder name stay part of it.
    function folderUrl() {
        var text = folderField.text;
        if (text.length === 0)
            return "";
        if (text.indexOf("file://") === 0)
            return text;
        return "file://" + text.split("/").map(encodeURIComponent).join("/");
    }

    function startExport() {
        if (exportsCollection)
            return startCollectionExport();
        if (!document)
            return;
        status = qsTr("Exporting…");
        statusIsError = false;
        rememberChoices();
        document.exportImages(folderField.text, nameField.text, format, log2Res, channelsManager.exportableChannels,
                              subfolderBox.checked, presetRef, exporter);
    }

    function rememberChoices() {
        if (userSettings && userSettings.settings) {
            userSettings.settings.exportPath = folderField.text;
            userSettings.settings.exportFormat = format;
            userSettings.settings.exportLog2Res = log2Res;
        }
    }

    // Every material of the collection through the queue, each into its own
    // files named after it.
    function startCollectionExport() {
        var folder = folderUrl();
        if (!collectionRef || folder.length === 0)
            return;
        rememberChoices();
        var before = exporter.tasks.rowCount();
        var refusal = exporter.addExportCollectionTask(collectionRef, log2Res, channelsManager.exportableChannels,
                                                       collectionInfo.name, folder, false, subfolderBox.checked,
                                                       format, presetRef);
        if (refusal.length > 0) {
            status = refusal;
            statusIsError = true;
            exported(false, status);
            return;
        }
        if (exporter.tasks.rowCount() === before) {
            status = qsTr("The collection cannot be exported into \"%1\".").arg(folderField.text);
            statusIsError = true;
            exported(false, status);
            return;
        }
        status = qsTr("Exporting…");
        statusIsError = false;
        collectionExporting = true;
        checkCollectionFinished();
    }

    // The materials below a task list, as {count, failures, notes}: a
    // collection's note says what it left out (a photograph it holds).
    function collectMaterials(model, summary) {
        for (var i = 0; model && i < model.rowCount(); ++i) {
            var index = model.index(i, 0);
            if (enumName(model.data(index, 1), ["Material", "Collection"]) === "Collection") {
                var note = model.data(index, 8);
                if (note && note.length > 0)
                    summary.notes.push(note);
                collectMaterials(model.data(index, 7), summary);
                continue;
            }
            ++summary.count;
            var error = model.data(index, 8);
            if (error && error.length > 0)
                summary.failures.push(model.data(index, 3) + ": " + error);
        }
        return summary;
    }

    function checkCollectionFinished() {
        var tasks = exporter.tasks;
        if (!collectionExporting || tasks.rowCount() === 0)
            return;
        var top = tasks.index(0, 0);
        if (enumName(tasks.data(top, 2), ["Pending", "Running", "Paused", "Finished"]) !== "Finished")
            return;
        collectionExporting = false;
        var topNote = tasks.data(top, 8);
        var summary = collectMaterials(tasks.data(top, 7), { count: 0, failures: [],
                                                             notes: topNote && topNote.length > 0 ? [topNote] : [] });
        statusIsError = summary.failures.length > 0;
        status = (statusIsError
                  ? qsTr("%1 of %n material(s) could not be exported: %2", "", summary.count)
                        .arg(summary.failures.length).arg(summary.failures.join("; "))
                  : qsTr("%n material(s) exported.", "", summary.count))
                 + (summary.notes.length > 0 ? " " + summary.notes.join(" ") : "");
        refreshExistingFiles();
        refreshFreeSpace();
        exported(!statusIsError, status);
    }

    function refreshExistingFiles() {
        var folder = folderUrl();
        if (exportsCollection) {
            // The files of each material directly in the collection.
            var found = [];
            var members = collectionMaterials.assets;
            for (var i = 0; folder.length > 0 && i < members.rowCount(); ++i) {
                var name = members.data(members.index(i, 0), AssetDatabaseModelRoles.Name);
                found = found.concat(exporter.listExistingExportedFiles(channelsManager.exportableChannels, name, folder,
                                                                        subfolderBox.checked, format));
            }
            existingFiles = found;
            return;
        }
        existingFiles = folder.length > 0 && nameField.text.length > 0
                ? exporter.listExistingExportedFiles(channelsManager.exportableChannels, nameField.text, folder,
                                                     subfolderBox.checked, format)
                : [];
    }

    // A collection's size is that of every material its export writes.
    function refreshSize() {
        const target = exportsCollection ? collectionRef : (document ? document.tempPresetRef : null);
        if (target && channelsManager.exportableChannels.length > 0)
            sizeEstimator.startComputation(target, presetRef, log2Res, channelsManager.exportableChannels);
    }

    function refreshFreeSpace() {
        systemInfo.recomputePartitionInfo();
        var index = systemInfo.getPartitionIndexForFile(folderUrl());
        freeSpaceLabel.text = index < 0 ? ""
                                        : qsTr("Free space: %1 of %2").arg(systemInfo.getPartitionFreeSpaceHumanReadableSize(index))
                                                                       .arg(systemInfo.getPartitionHumanReadableSize(index));
    }

    // The entries of the preset list: none, then the presets offered, in
    // their order.
    function presetEntries() {
        var entries = [{ name: qsTr("None"), ref: null, custom: false }];
        var model = exporter.presets;
        for (var i = 0; model && i < model.rowCount(); ++i) {
            var index = model.index(i, 0);
            if (!model.data(index, ExportPresetsModelRoles.SelectedRole))
                continue;
            entries.push({ name: model.data(index, ExportPresetsModelRoles.DisplayNameRole),
                           ref: model.data(index, ExportPresetsModelRoles.AssetRefRole),
                           custom: model.data(index, ExportPresetsModelRoles.IsCustomPresetsRole) });
        }
        return entries;
    }

    function presetRow(ref) {
        var model = exporter.presets;
        for (var i = 0; ref && model && i < model.rowCount(); ++i)
            if (AssetUtils.compareAssetRefs(model.data(model.index(i, 0), ExportPresetsModelRoles.AssetRefRole), ref))
                return i;
        return -1;
    }

    function updatePresets() {
        var chosen = presetChosen ? presetRef : rememberedPreset();
        var entries = presetEntries();
        presetBox.model = entries;
        var row = 0;
        for (var i = 1; i < entries.length; ++i) {
            var replaced = replacedPresetName.length > 0 && entries[i].custom && entries[i].name === replacedPresetName;
            if (replaced || (chosen && AssetUtils.compareAssetRefs(entries[i].ref, chosen)))
                row = i;
        }
        if (row > 0 && entries[row].name === replacedPresetName)
            replacedPresetName = "";
        presetBox.currentIndex = row;
        presetRef = entries[row].ref;
        // A replaced preset is another asset: it stays the one remembered.
        if (presetChosen && userSettings && userSettings.settings)
            userSettings.settings.exportFilterId = AssetUtils.getAssetReferenceId(presetRef);
        presetNameField.text = row > 0 ? entries[row].name : "";
    }

    // The chosen preset of the user's own takes the file's preset in its
    // place, under its name and choices.
    function replacePreset(url) {
        var entry = presetBox.model[presetBox.currentIndex];
        if (!entry || !entry.custom)
            return;
        replacedPresetName = entry.name;
        var refusal = exporter.replaceCustomExportPreset(entry.ref, url);
        if (refusal.length > 0) {
            status = refusal;
            statusIsError = true;
        } else if (statusIsError && status === presetRefusal) {
            // An earlier refusal no longer stands once the preset is replaced.
            status = "";
            statusIsError = false;
        }
        presetRefusal = refusal;
        if (presetRow(entry.ref) >= 0)
            replacedPresetName = "";
        updatePresets();
    }

    // A value of an exported enumeration by its enumerator name.
    function enumName(value, names) {
        return typeof value === "number" ? names[value] : String(value);
    }

    function renamePreset(name) {
        var row = presetRow(presetRef);
        if (row < 0 || name.length === 0)
            return;
        exporter.presets.setData(exporter.presets.index(row, 0), name, ExportPresetsModelRoles.DisplayNameRole);
    }

    function deletePreset() {
        var entry = presetBox.model[presetBox.currentIndex];
        if (!entry || !entry.custom)
            return;
        choosePreset(null);
        exporter.deleteCustomExportPreset(entry.ref);
    }

    // A task's status, which the model hands out as its enumerator.
    function statusText(status) {
        switch (enumName(status, ["Pending", "Running", "Paused", "Finished"])) {
        case "Pending": return qsTr("waiting");
        case "Running": return qsTr("running");
        case "Paused": return qsTr("paused");
        case "Finished": return qsTr("done");
        }
        return "";
    }

    // A task's progress: a collection's in its materials, a material's in its
    // files (its export counts its render as its first step, then a step a
    // file: "done, 9 of 9" stood beside "8 file(s) exported.").
    function progressText(task) {
        if (enumName(task.contentType, ["Material", "Collection"]) === "Collection")
            return qsTr("%1: %2, %3 of %4 materials").arg(task.exportName).arg(statusText(task.status))
                   .arg(task.numberOfExportedFiles).arg(task.numberOfFilesToExport)
        return qsTr("%1: %2, %3 of %4 files").arg(task.exportName).arg(statusText(task.status))
               .arg(Math.max(0, task.numberOfExportedFiles - 1)).arg(Math.max(0, task.numberOfFilesToExport - 1))
    }

    Connections {
        target: panel.document
        function onExportFinished(success, files, message) {
            panel.status = message;
            panel.statusIsError = !success;
            panel.refreshExistingFiles();
            panel.refreshFreeSpace();
            panel.exported(success, message);
        }
    }

    QQExportController {
        id: exporter
        onPresetsChanged: panel.updatePresets()
    }
    Connections {
        target: exporter.tasks
        function onDataChanged() { panel.checkCollectionFinished(); }
    }
    QQAssetInfo { id: collectionInfo; assetRef: panel.collectionRef }
    QQAssetDatabase {
        id: collectionMaterials
        filter: QQAssetDatabase.ALL_MATERIALS
        collectionAssetRef: panel.exportsCollection ? panel.collectionRef : null
    }
    Connections {
        target: collectionMaterials.assets
        function onRowsInserted() { refreshTimer.restart(); }
        function onRowsRemoved() { refreshTimer.restart(); }
        function onModelReset() { refreshTimer.restart(); }
    }

    QQChannelsManager {
        id: channelsManager
        showOnlyWorkflowChannels: false
        supportedChannels: panel.document ? panel.document.outputUsages : []
        exportFilter: panel.presetRef
    }
    // Ticks and exports follow the document's workflow.
    Binding {
        target: exporter
        property: "userWorkflow"
        value: panel.document ? panel.document.userWorkflow : null
        when: panel.document !== null
        restoreMode: Binding.RestoreNone
    }
    Binding {
        target: channelsManager
        property: "userWorkflow"
        value: panel.document ? panel.document.userWorkflow : null
        when: panel.document !== null
        restoreMode: Binding.RestoreNone
    }

    QQSizeEstimator { id: sizeEstimator }
    QQSystemInfo { id: systemInfo }

    // The choices settle before the files are looked up and sized again.
    Timer {
        id: refreshTimer
        interval: 50
        onTriggered: {
            panel.refreshCollectionMaterialCount();
            panel.refreshExistingFiles();
            panel.refreshSize();
            panel.refreshFreeSpace();
        }
    }
    // The ticks given by hand are remembered in the user settings, from one
    // export and one opening of the panel to the next.
    function restoreChannelStates() {
        if (userSettings && userSettings.settings)
            channelsManager.exportChannelEnablementStates = userSettings.settings.exportChannelEnablementStates;
    }
    Connections {
        target: panel.userSettings ? panel.userSettings.settings : null
        ignoreUnknownSignals: true
        function onExportChannelEnablementStatesChanged() { panel.restoreChannelStates(); }
    }
    onUserSettingsChanged: restoreChannelStates()
    Connections {
        target: channelsManager
        function onExportableChannelsChanged() { refreshTimer.restart(); }
        function onExportChannelEnablementStatesChanged() {
            if (panel.userSettings && panel.userSettings.settings)
                panel.userSettings.settings.exportChannelEnablementStates = channelsManager.exportChannelEnablementStates;
        }
    }
    onPresetRefChanged: refreshTimer.restart()
    onExportsCollectionChanged: {
        refreshCollectionMaterialCount();
        subfolderBox.checked = rememberedSubfolder();
        refreshTimer.restart();
    }
    onFormatChanged: refreshTimer.restart()
    onLog2ResChanged: refreshTimer.restart()
    Component.onCompleted: {
        subfolderBox.checked = rememberedSubfolder();
        restoreChannelStates();
        updatePresets();
        refreshTimer.restart();
    }

    FileDialog {
        id: folderDialog
        title: qsTr("Please select the export folder")
        selectFolder: true
        // The folder selected in the list, or the one shown when none is; the
        // field holds a path, not a URL that escapes "#" or "%".
        onAccepted: folderField.text = Utils.urlToPath(folderDialog.fileUrl.toString() || folderDialog.folder.toString())
    }

    FileDialog {
        id: presetDialog
        title: qsTr("Please select an export preset")
        nameFilters: [qsTr("Export presets (*.vgrar)")]
        onAccepted: exporter.importExportPreset(presetDialog.fileUrl)
    }

    FileDialog {
        id: replaceDialog
        title: qsTr("Please select the export preset that replaces this one")
        nameFilters: [qsTr("Export presets (*.vgrar)")]
        onAccepted: panel.replacePreset(replaceDialog.fileUrl)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        Label {
            text: qsTr("EXPORT")
            font.bold: true
            color: "#e0e0e0"
        }

        Label { text: qsTr("Target"); color: "#c0c0c0" }
        ComboBox {
            id: targetBox
            objectName: "exportTargetBox"
            Layout.fillWidth: true
            model: [qsTr("Current material"), qsTr("Collection")]
        }
        Label {
            textFormat: Text.PlainText
            objectName: "exportCollectionLabel"
            visible: panel.exportsCollection
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "#c0c0c0"
            text: collectionInfo.name.length === 0 ? qsTr("No collection")
                  : panel.collectionMaterialCount === 0 ? qsTr("%1: no material to export").arg(collectionInfo.name)
                  : qsTr("%1: %n material(s), each named after itself", "", panel.collectionMaterialCount)
                        .arg(collectionInfo.name)
        }

        Label { text: qsTr("Folder"); color: "#c0c0c0" }
        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: folderField
                objectName: "exportFolderField"
                Layout.fillWidth: true
                selectByMouse: true
                text: panel.settingsValue("exportPath", "")
                onTextChanged: refreshTimer.restart()
            }
            Button {
                objectName: "exportBrowseButton"
                text: qsTr("…")
                onClicked: folderDialog.open()
            }
        }

        Label { text: qsTr("Name"); color: "#c0c0c0" }
        TextField {
            id: nameField
            objectName: "exportNameField"
            Layout.fillWidth: true
            selectByMouse: true
            enabled: !panel.exportsCollection
            text: "material"
            onTextChanged: refreshTimer.restart()
        }

        Label { text: qsTr("Format"); color: "#c0c0c0" }
        ComboBox {
            id: formatBox
            objectName: "exportFormatBox"
            Layout.fillWidth: true
            model: ["PNG", "JPEG", "TIFF", "TGA"]
            currentIndex: Math.max(0, panel.formats.indexOf(panel.settingsValue("exportFormat", "png")))
        }

        Label { text: qsTr("Resolution"); color: "#c0c0c0" }
        ComboBox {
            id: resolutionBox
            objectName: "exportResolutionBox"
            Layout.fillWidth: true
            model: ["512", "1024", "2048", "4096"]
            // No export yet (the setting holds -1) or a size not offered: 2048.
            currentIndex: {
                var index = panel.resolutions.indexOf(panel.settingsValue("exportLog2Res", 11));
                return index >= 0 ? index : panel.resolutions.indexOf(11);
            }
        }

        Button {
            objectName: "exportButton"
            Layout.fillWidth: true
            readonly property bool busy: panel.collectionExporting || (panel.document !== null && panel.document.isExporting)
            text: busy ? qsTr("Exporting…") : qsTr("Export")
            enabled: !busy && channelsManager.exportableChannels.length > 0
                     && (panel.exportsCollection ? panel.collectionRef !== null && collectionInfo.isValid
                                                   && panel.collectionMaterialCount > 0
                                                 : panel.document !== null && panel.document.tempPresetRef !== null
                                                   && !panel.materialMakesNothing)
            onClicked: panel.startExport()
        }

        Label {
            textFormat: Text.PlainText
            objectName: "exportStatus"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: panel.statusIsError ? "#ff8080" : "#a0e0a0"
            text: panel.status
        }

        ScrollView {
            id: details
            objectName: "exportDetails"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth

            ColumnLayout {
                width: details.availableWidth
                spacing: 6

                SCheckBox {
                    id: subfolderBox
                    objectName: "exportSubfolderBox"
                    implicitHeight: 32
                    text: panel.exportsCollection ? qsTr("Each material in a subfolder named after it")
                                                  : qsTr("In a subfolder named after the export")
                    onCheckedChanged: refreshTimer.restart()
                    onToggled: panel.rememberSubfolder(checked)
                }

                Label { text: qsTr("Preset"); color: "#c0c0c0" }
                ComboBox {
                    id: presetBox
                    objectName: "exportPresetBox"
                    Layout.fillWidth: true
                    textRole: "name"
                    // A preset's name comes from its file: shown as the text it is.
                    delegate: ItemDelegate {
                        width: presetBox.width
                        highlighted: presetBox.highlightedIndex === index
                        contentItem: Label {
                            textFormat: Text.PlainText
                            text: modelData.name
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                    onActivated: {
                        var entry = model[index];
                        panel.choosePreset(entry ? entry.ref : null);
                        presetNameField.text = entry && entry.ref ? entry.name : "";
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        id: presetNameField
                        objectName: "exportPresetNameField"
                        Layout.fillWidth: true
                        selectByMouse: true
                        enabled: panel.presetRef !== null
                        placeholderText: qsTr("Preset name")
                        onAccepted: panel.renamePreset(text)
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Button {
                        objectName: "exportPresetImportButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: qsTr("Import…")
                        onClicked: presetDialog.open()
                    }
                    Button {
                        objectName: "exportPresetReplaceButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: qsTr("Replace…")
                        enabled: presetBox.model && presetBox.currentIndex > 0 && presetBox.model[presetBox.currentIndex]
                                 ? presetBox.model[presetBox.currentIndex].custom === true : false
                        onClicked: replaceDialog.open()
                    }
                    Button {
                        objectName: "exportPresetDeleteButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: qsTr("Delete")
                        enabled: presetBox.model && presetBox.currentIndex > 0 && presetBox.model[presetBox.currentIndex]
                                 ? presetBox.model[presetBox.currentIndex].custom === true : false
                        onClicked: panel.deletePreset()
                    }
                }

                Label { text: qsTr("Presets offered"); color: "#c0c0c0" }
                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 4
                    rowSpacing: 0
                    Repeater {
                        model: exporter.presets
                        delegate: SCheckBox {
                            objectName: "offeredPreset_" + model.displayNameRole
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            // A name longer than its half of the panel goes
                            // on to further lines rather than lose its end
                            // ("Normal With Green Flipped").
                            labelLines: 3
                            implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
                            text: model.displayNameRole
                            checked: model.selectedRole
                            onToggled: model.selectedRole = checked
                        }
                    }
                }

                Label { text: qsTr("Channels"); color: "#c0c0c0" }
                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 4
                    rowSpacing: 0
                    Repeater {
                        model: channelsManager.channels
                        delegate: SCheckBox {
                            objectName: "channel_" + model.resolvedUsage
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            implicitHeight: 32
                            text: model.usageDisplayName.length > 0 ? model.usageDisplayName : model.resolvedUsage
                            checked: model.computeEnabled
                            onToggled: {
                                model.computeEnabled = checked;
                                model.computationEnablementSaved = true;
                            }
                        }
                    }
                }
                Label {
                    objectName: "exportNoChannel"
                    visible: channelsManager.exportableChannels.length === 0 || panel.materialMakesNothing
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: "#a0a0a0"
                    text: panel.materialMakesNothing ? qsTr("The material makes no channel to export.")
                                                     : qsTr("No channel to export.")
                }

                Label {
                    objectName: "exportSize"
                    visible: channelsManager.exportableChannels.length > 0 && !panel.materialMakesNothing
                    Layout.fillWidth: true
                    color: "#c0c0c0"
                    // The channels' pixels, uncompressed: the files of a
                    // compressing format are smaller.
                    text: sizeEstimator.isBusy ? qsTr("Uncompressed size: …")
                                               : qsTr("Uncompressed size: %1").arg(sizeEstimator.humanReadableSize)
                }
                Label {
                    id: freeSpaceLabel
                    objectName: "exportFreeSpace"
                    Layout.fillWidth: true
                    color: "#c0c0c0"
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "exportOverwriteWarning"
                    visible: panel.existingFiles.length > 0
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: "#ffc060"
                    text: qsTr("%n file(s) will be replaced: %1", "", panel.existingFiles.length)
                          .arg(panel.existingFiles.join(", "))
                }

                RowLayout {
                    Layout.fillWidth: true
                    Label { text: qsTr("Exports"); color: "#c0c0c0"; Layout.fillWidth: true }
                    Button {
                        objectName: "exportClearTasksButton"
                        text: qsTr("Clear finished")
                        enabled: taskList.count > 0
                        onClicked: exporter.clearFinishedTopLevelTasks()
                    }
                }
                ListView {
                    id: taskList
                    objectName: "exportTaskList"
                    Layout.fillWidth: true
                    implicitHeight: contentHeight
                    interactive: false
                    model: exporter.tasks
                    delegate: Column {
                        id: taskRow
                        readonly property var members: model.subTasks ? model.subTasks : null
                        width: taskList.width
                        Label {
                            textFormat: Text.PlainText
                            objectName: "exportTask_" + model.exportName
                            width: parent.width
                            elide: Text.ElideMiddle
                            color: "#d0d0d0"
                            text: panel.progressText(model)
                        }
                        Label {
                            textFormat: Text.PlainText
                            visible: text.length > 0
                            width: parent.width
                            wrapMode: Text.WordWrap
                            color: "#ff8080"
                            text: model.exportError
                        }
                        // A collection's materials, each with its progress and its error.
                        Repeater {
                            model: taskRow.members
                            delegate: Column {
                                x: 12
                                width: taskList.width - 12
                                Label {
                                    textFormat: Text.PlainText
                                    objectName: "exportMemberTask_" + model.exportName
                                    width: parent.width
                                    elide: Text.ElideMiddle
                                    color: "#b0b0b0"
                                    text: panel.progressText(model)
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    objectName: "exportMemberError_" + model.exportName
                                    visible: text.length > 0
                                    width: parent.width
                                    wrapMode: Text.WordWrap
                                    color: "#ff8080"
                                    text: model.exportError
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
