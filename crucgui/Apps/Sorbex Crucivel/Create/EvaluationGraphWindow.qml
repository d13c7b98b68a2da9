// The evaluation graph window of debug builds: the temporary tree asset of
// the stack being edited, held for a node-graph view. The view is handed to
// the item, which draws nothing in it yet, so it stays empty.
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQml 2.15
import QQCrucivel 1.0
import QuickQanava 2.0 as Qan

Window {
    id: window
    objectName: "evaluationGraphWindow"
    title: qsTr("Evaluation graph")
    width: 640
    height: 480
    color: "#202020"

    // The document whose stack is shown (a QQStackDocument).
    property var document: null
    readonly property alias graphDebug: graphDebug

    QQTree {
        id: tree
    }
    Binding {
        target: tree
        property: "currentTempTreeRef"
        value: window.document ? window.document.tempPresetRef : null
        when: window.document !== null && window.document.tempPresetRef !== null
        restoreMode: Binding.RestoreNone
    }

    QQEvaluationGraphDebug {
        id: graphDebug
        objectName: "evaluationGraphDebug"
        anchors.fill: parent
    }
    // Only a stack's tree is written: there is none to show before.
    Binding {
        target: graphDebug
        property: "treeRef"
        value: tree.currentTempTreeRef
        when: tree.currentTempTreeRef !== null
        restoreMode: Binding.RestoreNone
    }

    Qan.GraphView {
        id: graphView
        objectName: "evaluationGraphView"
        anchors.fill: parent
        Component.onCompleted: graphDebug.setGraphModel(graphView)
    }
}
