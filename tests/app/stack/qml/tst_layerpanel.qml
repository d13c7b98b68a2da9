import QtQuick 2.12
import QtTest 1.0
import QQCrucivel 1.0

// A layer list as a panel builds it on the item: one row per shown stage,
// a click selects, the eye toggles visibility, the Delete key deletes.
Item {
    id: panel
    width: 480
    height: 640

    QQTree { id: tree }

    ListView {
        id: layers
        anchors.fill: parent
        model: tree.flattenedTreeModel
        Keys.onDeletePressed: tree.deleteLayer()
        delegate: Rectangle {
            id: layer
            width: layers.width
            height: 28
            property string name: model.nameRole || ""
            property int layerType: model.layerTypeRole
            property int depth: model.depth
            property bool shown: model.isVisibleRole
            property bool selected: model.selectedRole
            property bool blended: model.isBlendLayerRole
            property int assets: model.assetCountRole || 0
            property bool disabled: model.disabledRole || false
            color: selected ? "steelblue" : "white"
            Text {
                x: 28 + 16 * layer.depth
                anchors.verticalCenter: parent.verticalCenter
                text: layer.name
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    model.selectedRole = true
                    layers.forceActiveFocus()
                }
            }
            Rectangle {
                objectName: "eye"
                x: 4
                y: 6
                width: 16
                height: 16
                color: layer.shown ? "black" : "lightgrey"
                MouseArea {
                    anchors.fill: parent
                    onClicked: model.isVisibleRole = !layer.shown
                }
            }
        }
    }

    SignalSpy { id: blendSpy; target: tree.stackDataModel; signalName: "blendModeChanged" }
    SignalSpy { id: savableSpy; target: tree; signalName: "treeCanBeSavedChanged" }

    TestCase {
        name: "LayerPanel"
        when: windowShown

        function initTestCase() {
            stackFixture.watch(tree.stackDataModel)
            stackFixture.watch(tree.treeDataModel)
            stackFixture.watch(tree.flattenedTreeModel)
            stackFixture.watch(tree.flattenedRawTreeModel)
        }

        function init() {
            tree.undoStack = stackFixture.undoStack
            tree.currentTempTreeRef = stackFixture.openDocument()
            compare(layers.count, 0)
        }

        function row(i) {
            layers.forceLayout()
            var item = layers.itemAtIndex(i)
            verify(item !== null, "row " + i + " is shown")
            return item
        }

        function names() {
            layers.forceLayout()
            var shown = []
            for (var i = 0; i < layers.count; ++i)
                shown.push(row(i).name)
            return shown
        }

        function eye(i) {
            var item = row(i)
            for (var c = 0; c < item.children.length; ++c)
                if (item.children[c].objectName === "eye")
                    return item.children[c]
            fail("no eye on row " + i)
        }

        function test_droppedFilesOnAnEmptyStack() {
            var photo = stackFixture.photographs[0]
            var back = tree.insertUrls([photo, stackFixture.materialArchives[0], "file:///nowhere/X.VGRAR",
                                        stackFixture.textFile], tree.topIndex(), StackDataModelRoles.Above)
            compare(back.length, 1, "the photograph goes back to the panel")
            compare(String(back[0]), photo)
            compare(names(), [stackFixture.materialNames[0]])
            compare(stackFixture.undoCount(), 1)
            compare(stackFixture.lastUndoText(), "insertAssetsBefore")
            verify(tree.treeCanBeSaved)

            // On a stack with stages the photograph becomes a stage too.
            back = tree.insertUrls([photo], tree.topIndex(), StackDataModelRoles.Above)
            compare(back.length, 0)
            compare(names(), [stackFixture.assetName(photo), stackFixture.materialNames[0]])
        }

        function test_aPhotographStartsAStackAsOneMacro() {
            var photo = stackFixture.photographs[0]
            var back = tree.insertUrls([photo], tree.topIndex(), StackDataModelRoles.Above)
            compare(back.length, 1)
            savableSpy.clear()
            tree.insertImageLayerFromUrlsInEmptyTree(back, StackDataModelRoles.ImageLayerWithI2M)
            compare(names(), ["Image to Material", stackFixture.assetName(photo), "Base Material"])
            compare(row(1).assets, 1)
            for (var i = 0; i < 3; ++i) {
                compare(row(i).depth, 0)
                compare(row(i).layerType, StackDataModelRoles.RegularLayer)
                verify(!row(i).disabled)
            }
            verify(tree.treeCanBeSaved)
            verify(savableSpy.count > 0)
            compare(stackFixture.undoCount(), 1)
            compare(stackFixture.lastUndoText(), "insertImageLayerInEmptyTree")
            var built = stackFixture.stackDocument()
            stackFixture.undo()
            compare(layers.count, 0, "undo empties the stack")
            verify(!tree.treeCanBeSaved)
            stackFixture.redo()
            compare(stackFixture.stackDocument(), built)
            compare(names().length, 3)
        }

        function test_photographsOfOneSurfaceMakeOneMultiAngleStage() {
            tree.insertImageLayerFromUrlsInEmptyTree(stackFixture.photographs, StackDataModelRoles.ImageLayerWithM2M)
            compare(names(), ["Multiangle To Material", stackFixture.assetName(stackFixture.photographs[0]),
                              "Base Material"])
            compare(row(1).assets, 3)
            tree.currentTempTreeRef = stackFixture.openDocument()
            tree.insertImageLayerFromUrlsInEmptyTree([stackFixture.photographs[1]], StackDataModelRoles.ImageLayerAsBitmap)
            compare(names(), [stackFixture.assetName(stackFixture.photographs[1]), "Base Material"])
        }

        function test_stagesAreEditedFromTheList() {
            tree.insertUrls([stackFixture.filterArchive], tree.topIndex(), StackDataModelRoles.Above)
            tree.insertUrls([stackFixture.materialArchives[0]], tree.topIndex(), StackDataModelRoles.Above)
            tree.insertUrls([stackFixture.materialArchives[1]], 0, StackDataModelRoles.Above)
            var top = stackFixture.materialNames[1], middle = stackFixture.materialNames[0]
            compare(names(), [top, middle, "Base Material"])
            verify(row(0).blended)
            verify(!row(2).blended)

            // A click selects; the blend mode is written and undone.
            mouseClick(row(1))
            verify(row(1).selected)
            verify(!row(0).selected)
            verify(tree.stackDataModel.stageIsSelected)
            compare(tree.stackDataModel.blendMode, "blendHeight")
            var before = stackFixture.stackDocument()
            blendSpy.clear()
            tree.stackDataModel.blendMode = "blendOpacity"
            compare(tree.stackDataModel.blendMode, "blendOpacity")
            compare(stackFixture.lastUndoText(), "setBlendMode")
            var after = stackFixture.stackDocument()
            blendSpy.clear()
            stackFixture.undo()
            verify(blendSpy.count > 0, "the undone mode is announced")
            compare(tree.stackDataModel.blendMode, "blendHeight")
            compare(stackFixture.stackDocument(), before)
            stackFixture.redo()
            compare(stackFixture.stackDocument(), after)

            // The eye hides the stage; undo and redo show in the list.
            mouseClick(eye(1))
            verify(!row(1).shown)
            compare(stackFixture.lastUndoText(), "setVisibilityMode")
            compare(tree.stackDataModel.blendMode, "", "a hidden stage shows no mode")
            stackFixture.undo()
            verify(row(1).shown)
            compare(tree.stackDataModel.blendMode, "blendOpacity")
            stackFixture.redo()
            verify(!row(1).shown)
            mouseClick(eye(1))
            verify(row(1).shown)

            // The top stage moved under the middle one.
            before = stackFixture.stackDocument()
            tree.moveStage(0, 1, StackDataModelRoles.Under)
            compare(names(), [middle, top, "Base Material"])
            compare(stackFixture.lastUndoText(), "moveStageBefore")
            after = stackFixture.stackDocument()
            stackFixture.undo()
            compare(stackFixture.stackDocument(), before)
            compare(names(), [top, middle, "Base Material"])
            stackFixture.redo()
            compare(stackFixture.stackDocument(), after)

            // Delete takes the selected middle stage; the one below is selected.
            mouseClick(row(1))
            verify(row(1).selected)
            keyClick(Qt.Key_Delete)
            compare(names(), [middle, "Base Material"])
            verify(row(1).selected)
            compare(stackFixture.lastUndoText(), "deleteSelectedStage")
            stackFixture.undo()
            compare(names(), [middle, top, "Base Material"])
            stackFixture.redo()
            compare(names(), [middle, "Base Material"])

            var count = stackFixture.undoCount()
            tree.updateLayers()
            compare(stackFixture.undoCount(), count + 1)
            compare(stackFixture.lastUndoText(), "updateLayers")
        }

        function test_withoutUndoStackEditsAreNotRecorded() {
            tree.undoStack = null
            tree.insertUrls([stackFixture.filterArchive, stackFixture.materialArchives[0]], tree.topIndex(),
                            StackDataModelRoles.Above)
            compare(names(), [stackFixture.materialNames[0], "Base Material"])
            mouseClick(row(0))
            keyClick(Qt.Key_Delete)
            compare(names(), ["Base Material"])
            compare(stackFixture.undoCount(), 0)
        }
    }
}
