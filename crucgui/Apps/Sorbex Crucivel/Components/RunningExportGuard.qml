// Keeps the export that runs when the window closes: `whenExportIsSettled`
// asks whether to finish the export first ("Finish it", the step then runs
// once it has ended) or to drop it ("Drop it": it stops, what it wrote goes,
// and the step runs once it has stopped), or not to go on ("Cancel"). Without
// an export running the step runs at once.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQml 2.15
import Popups 1.0
import Widgets 1.0

Item {
    id: guard

    // The document whose export runs (a QQStackDocument).
    property var document: null
    readonly property bool exporting: document !== null && document.isExporting
    property var pendingStep: null
    // Answered: the step waits for the export's end.
    property bool waiting: false
    // The export asked about, named as it was when asked.
    property string askedName: ""

    function whenExportIsSettled(step) {
        if (!exporting) {
            step();
            return;
        }
        pendingStep = step;
        if (!waiting) {
            askedName = document.exportingName;
            question.open();
        }
    }

    function settleIfEnded() {
        if (!waiting || exporting)
            return;
        const step = pendingStep;
        waiting = false;
        pendingStep = null;
        if (step)
            step();
    }

    onExportingChanged: settleIfEnded()

    SPopup {
        id: question
        objectName: "runningExportQuestion"
        title: qsTr("Export running")
        closePolicy: Popup.NoAutoClose

        SText {
            objectName: "runningExportText"
            width: parent.width
            text: qsTr("The export \"%1\" is still running. Finish it before quitting, or drop it and quit now?")
                      .arg(guard.askedName)
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
        }
        buttons: [
            SButton {
                objectName: "runningExportCancel"
                text: qsTr("Cancel")
                onClicked: {
                    guard.pendingStep = null;
                    question.close();
                }
            },
            SButton {
                objectName: "runningExportDrop"
                text: qsTr("Drop it")
                onClicked: {
                    question.close();
                    guard.waiting = true;
                    guard.document.dropExport();
                    guard.settleIfEnded();
                }
            },
            SButton {
                objectName: "runningExportFinish"
                text: qsTr("Finish it")
                highlighted: true
                onClicked: {
                    question.close();
                    guard.waiting = true;
                    guard.settleIfEnded();
                }
            }
        ]
    }
}
