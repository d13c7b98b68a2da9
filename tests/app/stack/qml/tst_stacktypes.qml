import QtQuick 2.0
import QtTest 1.0
import QQCrucivel 1.0

Item {
    QQTree { id: tree }
    QQEvaluationGraphDebug { id: debugGraph }
    StackDataModelRoles { id: roles }

    SignalSpy { id: undoSpy; target: tree; signalName: "undoStackChanged" }
    SignalSpy { id: refSpy; target: debugGraph; signalName: "treeRefChanged" }

    TestCase {
        name: "StackTypes"

        function test_enumerations() {
            compare(StackDataModelRoles.Name, 257)
            compare(StackDataModelRoles.Disabled, 268)
            compare(StackDataModelRoles.PlaceHolderLayer, 2)
            compare(StackDataModelRoles.ImageLayerAsBitmap, 2)
            compare(StackDataModelRoles.Under, 1)
            compare(StackDataModelRoles.Invalid, 4)
            compare(UsageRoles.DisplayName, 258)
            verify(roles !== null)
        }

        function test_treeWithoutDocument() {
            compare(tree.topIndex(), -1)
            compare(tree.invalidIndex(), -1)
            verify(tree.stackDataModel !== null)
            verify(tree.treeDataModel !== null)
            compare(tree.stackDataModel.rowCount(), 0)
            compare(tree.treeCanBeSaved, false)
            compare(tree.shouldShowSavePopup, false)
            compare(tree.stackDataModel.stageIsSelected, false)
            compare(tree.stackDataModel.blendMode, "")
            compare(tree.stackDataModel.debugStrings,
                    ["Full rebuilds: 0", "Node rebuilds: 0", "Renderable preset fetches: 0"])
        }

        function test_undoStackWriteAlwaysNotifies() {
            undoSpy.clear()
            tree.undoStack = 12
            tree.undoStack = "not a stack"
            compare(undoSpy.count, 2)
        }

        function test_debugGraphKeepsNothingWithoutTree() {
            refSpy.clear()
            debugGraph.setGraphModel(undefined)
            compare(debugGraph.treeRef, null)
            compare(refSpy.count, 0)
        }
    }
}
