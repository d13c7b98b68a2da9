// Keeps the export that runs when the window closes: `whenExportIsSettled`
// asks whether to finish the export first ("Finish it", the step then runs
// once it has ended with its files written) or to drop it ("Drop it": it
// stops, what it wrote goes, and the step runs once it has stopped), or not
// to go on ("Cancel", told by `declined`). Without an export running the
// step runs at once. An export waited for that fails runs no step: its end
// is told by `failed`, with the export's own words.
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
    // Answered "Drop it": the export's end, whatever it says, is its stop.
    property bool dropping: false
    // How the export ended while its question was shown, null before.
    property var endedMeanwhile: null
    // The export asked about, named as it was when asked.
    property string askedName: ""

    // "Cancel": the window stays as it was.
    signal declined()
    // The export waited for ended without its files, in its own words.
    signal failed(string name, string message)

    function whenExportIsSettled(step) {
        if (!exporting) {
            step();
            return;
        }
        pendingStep = step;
        if (!waiting) {
            askedName = document.exportingName;
            endedMeanwhile = null;
            question.open();
        }
    }

    // Runs the step once the export has ended; `ended` is how it ended when
    // that is known (after the end itself, the export has nothing more to say).
    function settleIfEnded(ended) {
        if (!waiting || exporting)
            return;
        const step = pendingStep;
        const wanted = dropping || !ended || ended.success;
        waiting = false;
        dropping = false;
        pendingStep = null;
        if (!wanted) {
            failed(askedName, ended.message);
            return;
        }
        if (step)
            step();
    }

    // The export's end says how it went only after it has stopped running:
    // the step waits for those words, not for the running flag.
    Connections {
        target: guard.document
        function onExportFinished(success, files, message) {
            const ended = { success: success, message: message };
            if (!guard.waiting && !guard.exporting && question.opened)
                guard.endedMeanwhile = ended;
            guard.settleIfEnded(ended);
        }
    }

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
                    guard.declined();
                }
            },
            SButton {
                objectName: "runningExportDrop"
                text: qsTr("Drop it")
                onClicked: {
                    question.close();
                    guard.waiting = true;
                    guard.dropping = true;
                    guard.document.dropExport();
                    guard.settleIfEnded(null);
                }
            },
            SButton {
                objectName: "runningExportFinish"
                text: qsTr("Finish it")
                highlighted: true
                onClicked: {
                    question.close();
                    guard.waiting = true;
                    guard.settleIfEnded(guard.endedMeanwhile);
                }
            }
        ]
    }
}
