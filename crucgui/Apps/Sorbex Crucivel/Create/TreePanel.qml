// The LAYERS panel: the current stack's layers, top layer first, and the
// import of photographs that starts a stack.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQml 2.15
import QtQml.Models 2.15
import QQCrucivel 1.0

Item {
    id: panel

    // The document whose stack is shown (a QQStackDocument).
    property var document: null
    // The undo stack of the document's edits.
    property var undoStack: document ? document.undoStack : undefined
    readonly property alias tree: qqTree
    readonly property int layerCount: qqTree.stackDataModel ? layerRepeater.count : 0

    signal importPhotographsRequested()
    signal nothingImported()

    function importUrls(urls) {
        presenter.importUrls(urls);
    }
    // Drops on the viewport, handled on the next turn of the event loop.
    function insertUrlsFromViewport(urls) {
        var copy = urls.slice();
        Qt.callLater(function() { presenter.importUrls(copy); });
    }
    function insertAssetFromViewport(assetRef) {
        Qt.callLater(function() { qqTree.insertAsset(assetRef, qqTree.topIndex(), StackDataModelRoles.Above); });
    }

    QQTree {
        id: qqTree
        undoStack: panel.undoStack
        onEvaluationNeeded: if (panel.document) panel.document.requestEvaluation()
    }
    Binding {
        target: qqTree
        property: "currentTempTreeRef"
        value: panel.document ? panel.document.tempPresetRef : null
        when: panel.document !== null && panel.document.tempPresetRef !== null
        restoreMode: Binding.RestoreNone
    }

    ImageImportPresenter {
        id: presenter
        tree: qqTree
        document: panel.document
        onNothingImported: panel.nothingImported()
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

        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Column {
                width: parent.width
                spacing: 3

                Repeater {
                    id: layerRepeater
                    model: DelegateModel {
                        model: qqTree.stackDataModel
                        delegate: Column {
                            id: stage
                            width: panel.width - 20
                            spacing: 3
                            property var stageIndex: layerRepeater.model.modelIndex(index)
                            LayerDelegate {
                                width: parent.width
                                name: model.nameRole !== undefined ? model.nameRole : ""
                                selected: model.selectedRole === true
                            }
                            Repeater {
                                model: DelegateModel {
                                    model: qqTree.stackDataModel
                                    rootIndex: stage.stageIndex
                                    delegate: LayerDelegate {
                                        width: stage.width
                                        depth: 1
                                        name: model.nameRole !== undefined ? model.nameRole : ""
                                        selected: model.selectedRole === true
                                    }
                                }
                            }
                        }
                    }
                }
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
