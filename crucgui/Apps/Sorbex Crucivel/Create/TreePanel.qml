// The LAYERS panel: the current stack's layers, top layer first, with input
// headers and drop places; a click selects a layer, its switch shows or hides
// it, dragging moves it, Delete removes it. Below the list: the blend mode of
// the selected layer, its parameters (edited as in TWEAK, each commit one undo
// step) or why its filter cannot run, the usage of each photograph of a
// selected image layer, how imported photographs start a stack, and saving
// the stack.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQml 2.15
import QQCrucivel 1.0
import Containers 1.0
import Sorbex 1.0 as Library

Item {
    id: panel

    // The document whose stack is shown (a QQStackDocument).
    property var document: null
    // The undo stack of the document's edits.
    property var undoStack: document ? document.undoStack : undefined
    readonly property alias tree: qqTree
    readonly property int layerCount: layerList.count
    readonly property alias selectedLayerTweaks: layerTweaked
    readonly property var selectedPresets: qqTree.stackDataModel ? qqTree.stackDataModel.selectedRenderablePresets : []
    // The collection a saved stack joins; the user's library when null.
    property var saveCollectionRef: null
    // The document's own asset (temporary while never saved) and its name:
    // a save under that name writes over the saved stack.
    property var documentRef: null
    property string documentName: ""
    // The blend keys a stage can take, in the order of the blend menu.
    readonly property var blendKeys: ["blendAO", "blendColorId", "blendCurvature", "blendCustomMask", "blendOpacity",
                                      "blendHeight", "blendOverwrite"]
    readonly property var blendNames: [qsTr("Ambient Occlusion"), qsTr("Color ID"), qsTr("Curvature"),
                                       qsTr("Custom Mask"), qsTr("Opacity"), qsTr("Height"), qsTr("Overwrite")]

    signal importPhotographsRequested()
    signal nothingImported(string reasons)
    signal someRefused(string reasons)
    // The saved stack (null when nothing could be written) and its
    // collection; why nothing was written, when that is known.
    signal stackSaved(var treeRef, var collectionRef, string failure)
    // The layers saved are those of a stack the library holds under that name.
    signal layersAlreadySaved(string savedName)
    // The 2D view's tool for the selected layer (kind "clonePatch" or
    // "transform", with the layer's view it edits), and its end when the
    // layer's views go.
    signal textureToolRequested(string kind, var toolData)
    signal textureToolWithdrawn()

    function importUrls(urls) {
        presenter.importUrls(urls);
    }
    // Drops on the viewport, handled on the next turn of the event loop.
    function insertUrlsFromViewport(urls) {
        var copy = urls.slice();
        Qt.callLater(function() { presenter.importUrls(copy); });
    }
    function insertAssetFromViewport(assetRef) {
        var photograph = photographUrlOf(assetRef);
        if (photograph !== "") {
            insertUrlsFromViewport([photograph]);
            return;
        }
        Qt.callLater(function() { qqTree.insertAsset(assetRef, qqTree.topIndex(), StackDataModelRoles.Above); });
    }
    // An image of the library is a photograph: it starts a stack or joins
    // one as the same file dropped from outside does, never as a lone
    // image layer. "" for any other asset.
    function photographUrlOf(assetRef) {
        droppedAsset.assetRef = assetRef;
        var url = droppedAsset.type === QQAssetInfo.IMAGE ? droppedAsset.fileUrl.toString() : "";
        droppedAsset.assetRef = null;
        return url;
    }
    QQAssetInfo {
        id: droppedAsset
    }
    // A saved stack's name stands in the name field, where Save writes the
    // edits over it; a stack never saved leaves the field to the user.
    function showSavedName() {
        const saved = documentRef && documentRef.scope === 0 // AssetReference.Persistent
        saveNameField.text = saved ? documentName : ""
    }
    onDocumentRefChanged: showSavedName()
    onDocumentNameChanged: showSavedName()

    function saveStack(name) {
        if (name.trim().length === 0 || !qqTree.treeCanBeSaved)
            return;
        const collection = saveCollectionRef ? saveCollectionRef : AssetUtils.getDefaultLibraryCollectionRef();
        if (name.trim() === documentName)
            qqTree.saveEdits(name.trim(), collection);
        else
            qqTree.saveTree(name.trim(), collection, false);
    }
    // A row dragged onto another goes above it when it came from below, and
    // under it when it came from above.
    function moveRow(from, to) {
        if (from < 0 || to < 0 || from === to)
            return;
        qqTree.moveStage(from, to, from < to ? StackDataModelRoles.Under : StackDataModelRoles.Above);
    }

    QQTree {
        id: qqTree
        currentTreeRef: panel.documentRef
        undoStack: panel.undoStack
        onEvaluationNeeded: if (panel.document) panel.document.requestEvaluation()
        onTreeSaved: panel.stackSaved(treeAssetRef, collectionAssetRef, failure)
        onLayersAlreadySaved: panel.layersAlreadySaved(savedName)
    }
    // The document's temporary stack, taken when it comes and let go when
    // the document closes.
    readonly property var documentTempPresetRef: panel.document ? panel.document.tempPresetRef : null
    function takeDocumentTempPreset() {
        if (documentTempPresetRef)
            qqTree.currentTempTreeRef = documentTempPresetRef
        else
            qqTree.clearCurrentTempTreeRef()
    }
    onDocumentTempPresetRefChanged: takeDocumentTempPreset()
    Component.onCompleted: if (documentTempPresetRef) takeDocumentTempPreset()

    // The selected layer's parameters. Its edits change the stack's preset,
    // which asks the stack for an evaluation.
    QQTweakedRenderableAsset {
        id: layerTweaked
        renderablePreset: panel.selectedPresets.length > 0 ? panel.selectedPresets[0] : null
        undoStack: panel.undoStack
        onClonePatchChanged: panel.textureToolWithdrawn()
        onTransformationChanged: panel.textureToolWithdrawn()
    }

    ImageImportPresenter {
        id: presenter
        tree: qqTree
        document: panel.document
        dropType: importModeBox.currentIndex
        onNothingImported: panel.nothingImported(reasons)
        onSomeRefused: panel.someRefused(reasons)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        Label {
            text: qsTr("LAYERS")
            font.bold: true
            color: "#e0e0e0"
        }

        Button {
            objectName: "importPhotographsButton"
            Layout.fillWidth: true
            text: qsTr("Import photographs…")
            onClicked: panel.importPhotographsRequested()
        }

        ListView {
            id: layerList
            objectName: "layerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 160
            clip: true
            spacing: 3
            focus: true
            model: qqTree.flattenedTreeModel
            // The row dragged, and the row it would land on.
            property int dragFrom: -1
            property int dragTo: -1
            Keys.onDeletePressed: qqTree.deleteLayer()
            // More rows than fit: a bar tells, and the selected row is
            // brought into view however it was chosen.
            ScrollBar.vertical: ScrollBar {
                objectName: "layerScrollBar"
                policy: layerList.contentHeight > layerList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            // A filter or a material dragged from a panel goes above the row
            // it is dropped on, or on top of the stack below the last row; an
            // image goes where imported photographs go.
            DropArea {
                objectName: "layerDropArea"
                anchors.fill: parent
                keys: [Library.DragKeys.filter, Library.DragKeys.material]
                onDropped: {
                    const assetRef = drop.source ? drop.source.assetRef : null
                    if (!assetRef || !panel.document)
                        return
                    if (!panel.document.tempPresetRef)
                        panel.document.createEmptyStack()
                    const photograph = panel.photographUrlOf(assetRef)
                    if (photograph !== "") {
                        panel.insertUrlsFromViewport([photograph])
                        drop.accept()
                        return
                    }
                    const row = layerList.indexAt(drop.x + layerList.contentX, drop.y + layerList.contentY)
                    Qt.callLater(function() {
                        qqTree.insertAsset(assetRef, row >= 0 ? row : qqTree.topIndex(), StackDataModelRoles.Above)
                    })
                    drop.accept()
                }
            }

            delegate: LayerDelegate {
                id: row
                width: layerList.width
                // A row read while the stack's model rebuilds is gone: it
                // answers nothing until the list is made again.
                name: model.nameRole || ""
                depth: model.depth !== undefined ? model.depth : 0
                layerType: model.layerTypeRole !== undefined ? model.layerTypeRole : -1
                selected: model.selectedRole === true
                shown: model.isVisibleRole !== false
                blended: model.isBlendLayerRole === true
                dropTarget: layerList.dragFrom >= 0 && layerList.dragTo === index && layerList.dragTo !== layerList.dragFrom
                onVisibilityToggled: model.isVisibleRole = !shown
                onSelectedChanged: if (selected) Qt.callLater(layerList.positionViewAtIndex, index, ListView.Contain)

                MouseArea {
                    anchors.fill: parent
                    anchors.leftMargin: 28 + 16 * row.depth
                    enabled: row.isStage
                    preventStealing: true
                    property real pressY: 0
                    onPressed: pressY = mouse.y
                    onPositionChanged: {
                        if (layerList.dragFrom < 0 && Math.abs(mouse.y - pressY) > 6)
                            layerList.dragFrom = index;
                        if (layerList.dragFrom >= 0) {
                            var point = mapToItem(layerList.contentItem, mouse.x, mouse.y);
                            layerList.dragTo = layerList.indexAt(point.x, point.y);
                        }
                    }
                    onReleased: {
                        var from = layerList.dragFrom, to = layerList.dragTo;
                        layerList.dragFrom = -1;
                        layerList.dragTo = -1;
                        if (from >= 0)
                            panel.moveRow(from, to);
                    }
                    onClicked: {
                        if (!row.selected)
                            model.selectedRole = true;
                        layerList.forceActiveFocus();
                    }
                }
            }
        }

        // The selected layer: its blend mode and its removal.
        RowLayout {
            Layout.fillWidth: true
            Label { text: qsTr("Blend"); color: "#c0c0c0" }
            ComboBox {
                id: blendModeBox
                objectName: "blendModeBox"
                Layout.fillWidth: true
                model: panel.blendNames
                enabled: qqTree.stackDataModel !== null && qqTree.stackDataModel.blendMode !== ""
                currentIndex: qqTree.stackDataModel ? panel.blendKeys.indexOf(qqTree.stackDataModel.blendMode) : -1
                // A selected layer without a blend (a photograph under its
                // filter, the stack's bottom) says so: an empty box seemed
                // to offer a choice that does nothing.
                displayText: currentIndex >= 0 ? currentText
                             : qqTree.stackDataModel && qqTree.stackDataModel.stageIsSelected ? qsTr("Not blended")
                             : ""
                onActivated: qqTree.stackDataModel.blendMode = panel.blendKeys[index]
            }
            Button {
                objectName: "deleteLayerButton"
                // As wide as its word: the blend box beside it shows its
                // longest mode whole.
                Layout.preferredWidth: implicitContentWidth + leftPadding + rightPadding
                text: qsTr("Delete")
                enabled: qqTree.stackDataModel !== null && qqTree.stackDataModel.stageIsSelected
                onClicked: qqTree.deleteLayer()
            }
        }

        ScrollColumn {
            id: layerParameters
            objectName: "layerParameters"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 320
            // Always there: the rows above keep their places as the
            // selection changes.
            TweakGroups {
                id: layerTweaks
                objectName: "layerTweaks"
                width: parent.width
                visible: !!layerTweaked.renderablePreset
                tweakedAsset: layerTweaked
            }
        }

        // The selected layer's tools in the 2D view.
        RowLayout {
            Layout.fillWidth: true
            visible: !!layerTweaked.clonePatch || !!layerTweaked.transformation
            Button {
                objectName: "clonePatchToolButton"
                visible: !!layerTweaked.clonePatch
                text: qsTr("Clone patch")
                onClicked: panel.textureToolRequested("clonePatch", layerTweaked.clonePatch)
            }
            Button {
                objectName: "transformToolButton"
                visible: !!layerTweaked.transformation
                text: qsTr("Transform")
                onClicked: panel.textureToolRequested("transform", layerTweaked.transformation)
            }
        }

        Label {
            textFormat: Text.PlainText
            objectName: "layerUnavailableReason"
            Layout.fillWidth: true
            visible: text !== ""
            wrapMode: Text.Wrap
            color: "#e0a060"
            text: qqTree.stackDataModel ? qqTree.stackDataModel.selectedLayerUnavailableReason : ""
        }

        // The photographs of a selected image layer, each with its usage.
        Repeater {
            id: images
            model: qqTree.stackDataModel ? qqTree.stackDataModel.selectedImageImportDataModel : null
            delegate: RowLayout {
                id: image
                objectName: "image_" + model.nameRole
                Layout.fillWidth: true
                property var entry: model
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    elide: Text.ElideMiddle
                    text: image.entry.nameRole
                    color: "#d0d0d0"
                }
                ComboBox {
                    objectName: "usageBox_" + image.entry.nameRole
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    model: image.entry.allUsagesRole
                    textRole: "displayNameRole"
                    currentIndex: image.entry.allUsagesRole ? image.entry.allUsagesRole.getIndexForUsage(image.entry.usageRole)
                                                            : -1
                    onActivated: image.entry.usageRole = image.entry.allUsagesRole.getUsageForIndex(index)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Label { text: qsTr("Photographs as"); color: "#c0c0c0" }
            ComboBox {
                id: importModeBox
                objectName: "importModeBox"
                Layout.fillWidth: true
                // In the order of StackDataModelRoles.ImageDropType.
                model: [qsTr("Image to Material"), qsTr("Multiangle to Material"), qsTr("Bitmap")]
            }
        }

        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: saveNameField
                objectName: "saveNameField"
                Layout.fillWidth: true
                selectByMouse: true
                placeholderText: qsTr("Stack name")
                enabled: qqTree.treeCanBeSaved
                onAccepted: panel.saveStack(text)
            }
            Button {
                objectName: "saveStackButton"
                text: qsTr("Save")
                enabled: qqTree.treeCanBeSaved && saveNameField.text.trim().length > 0
                onClicked: panel.saveStack(saveNameField.text)
            }
        }

        Label {
            objectName: "emptyStackHint"
            visible: !qqTree.treeCanBeSaved
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: "#a0a0a0"
            text: qsTr("Import photographs or drop them on the view to start a material.")
        }
    }
}
