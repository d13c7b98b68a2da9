// Keeps the stack the user built and did not save: before the window closes
// or another project opens, `whenWorkIsKept` asks whether to save the stack
// ("Save", "Discard", "Cancel") and then runs the step, or not at all on
// Cancel; `saveThen` saves without asking (the end on SIGTERM). A `saveThen`
// that comes while a save runs waits for it, and its step then replaces the
// step that save was for. A stack counts while it has layers and its
// document was never saved, or was saved and has edits since: those are
// saved over the saved stack.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQml 2.15
import QQCrucivel 1.0
import Popups 1.0
import Widgets 1.0

Item {
    id: guard

    // The document's own asset (temporary while never saved) and the
    // temporary preset of the stack the layer panel edits.
    property var documentRef: null
    property var tempPresetRef: null
    // The name and the collection a saved stack takes.
    property string stackName: ""
    property var collectionRef: null
    // The undo stack of the document's edits: away from its clean state, a
    // saved stack has edits to keep.
    property var undoStack: undefined
    readonly property bool hasUnsavedLayers: (tree.shouldShowSavePopup && tree.treeCanBeSaved) || tree.hasUnsavedEdits
    // While the step runs after an answer: the window lets it close.
    readonly property bool passing: passDepth > 0
    readonly property bool saving: pendingAfterSave !== null
    property int passDepth: 0
    property var pendingStep: null
    property var pendingAfterSave: null
    // The step of a `saveThen` that came during a save.
    property var pendingSaveThen: null

    // After a save: the stack (null when nothing could be written) and its
    // collection.
    signal saved(var treeRef, var collectionRef)
    // Why the save wrote nothing, when that is known (else empty).
    signal saveFailed(string failure)
    // The stack was edited (an edit undone or redone too).
    signal edited()

    function whenWorkIsKept(step) {
        if (saving)
            return;
        if (!hasUnsavedLayers) {
            pass(step);
            return;
        }
        pendingStep = step;
        question.open();
    }

    function saveThen(step) {
        question.close();
        pendingStep = null;
        if (saving) {
            pendingSaveThen = step;
            return;
        }
        if (!hasUnsavedLayers) {
            pass(step);
            return;
        }
        save(step, true);
    }

    function pass(step) {
        ++passDepth;
        try {
            step();
        } finally {
            --passDepth;
        }
    }

    function save(step, evenOnFailure) {
        pendingAfterSave = { step: step, evenOnFailure: evenOnFailure };
        const name = stackName.trim().length > 0 ? stackName.trim() : qsTr("Unsaved material");
        tree.saveEdits(name, collectionRef ? collectionRef : AssetUtils.getDefaultLibraryCollectionRef());
    }

    QQTree {
        id: tree
        currentTreeRef: guard.documentRef
        undoStack: guard.undoStack
        onEdited: guard.edited()
        onTreeSaved: {
            const after = guard.pendingAfterSave;
            const saveThenStep = guard.pendingSaveThen;
            guard.pendingAfterSave = null;
            guard.pendingSaveThen = null;
            guard.saved(treeAssetRef, collectionAssetRef);
            if (!treeAssetRef)
                guard.saveFailed(failure);
            if (saveThenStep) {
                // The end of the program leaves no use for the step the save
                // was for; a stack this save could not write gets one more try.
                if (treeAssetRef)
                    guard.pass(saveThenStep);
                else
                    guard.save(saveThenStep, true);
                return;
            }
            if (after && after.step && (treeAssetRef || after.evenOnFailure))
                guard.pass(after.step);
        }
    }
    // The document's temporary stack, taken when it comes and let go when
    // the document closes.
    function takeTempPreset() {
        if (guard.tempPresetRef)
            tree.currentTempTreeRef = guard.tempPresetRef
        else
            tree.clearCurrentTempTreeRef()
    }
    onTempPresetRefChanged: takeTempPreset()
    Component.onCompleted: if (guard.tempPresetRef) takeTempPreset()

    SPopup {
        id: question
        objectName: "unsavedWorkQuestion"
        title: qsTr("Unsaved material")
        closePolicy: Popup.NoAutoClose
        onClosed: if (!guard.saving) guard.pendingStep = null

        SText {
            objectName: "unsavedWorkText"
            width: parent.width
            text: (tree.hasUnsavedEdits ? qsTr("The stack \"%1\" has unsaved changes. Save them before going on?")
                                        : qsTr("The stack \"%1\" has never been saved. Save it before going on?")).arg(
                      guard.stackName.trim().length > 0 ? guard.stackName.trim() : qsTr("Unsaved material"))
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
        }
        buttons: [
            SButton {
                objectName: "unsavedWorkCancel"
                text: qsTr("Cancel")
                onClicked: question.close()
            },
            SButton {
                objectName: "unsavedWorkDiscard"
                text: qsTr("Discard")
                onClicked: {
                    const step = guard.pendingStep;
                    question.close();
                    if (step)
                        guard.pass(step);
                }
            },
            SButton {
                objectName: "unsavedWorkSave"
                text: qsTr("Save")
                highlighted: true
                onClicked: {
                    const step = guard.pendingStep;
                    guard.save(step, false);
                    question.close();
                }
            }
        ]
    }
}
