import QtQuick 2.12
import QtTest 1.12
import QQCrucivel 1.0

Item {
    id: root
    width: 320
    height: 120

    QQSession {
        id: session
    }

    // The lab buttons of the main window.
    Row {
        Repeater {
            id: labButtons
            model: 3
            Rectangle {
                width: 100
                height: 100
                color: session.currentLab === index ? "orange" : "grey"
                MouseArea {
                    anchors.fill: parent
                    onClicked: session.currentLab = index
                }
            }
        }
    }

    SignalSpy {
        id: evaluations
        target: session
        signalName: "evaluationRequired"
    }
    SignalSpy {
        id: labChanges
        target: session
        signalName: "currentLabChanged"
    }

    TestCase {
        name: "Session"
        when: windowShown

        function lastEvaluation() {
            var args = evaluations.signalArguments[evaluations.count - 1]
            return [args[0], args[1]]
        }

        function test_projectLabsAndLeaving() {
            mouseClick(labButtons.itemAt(1))
            compare(session.currentLab, 1)
            compare(labChanges.count, 0)
            compare(evaluations.count, 1)
            compare(lastEvaluation(), [0, 0])
            compare(session.workflowName, "no project")

            session.projectRef = testProject
            compare(session.workflowName, "Three channels")
            verify(session.document !== null)
            compare(session.document.exportName, "Unsaved material")
            verify(session.document.isStack)
            verify(session.hasTemporaryAssets)
            compare(session.reusingAnotherLabsDocument, false)
            compare(lastEvaluation(), [0, 0])
            compare(labChanges.count, 1)
            compare(session.workflowUsages.rowCount(), 3)
            compare(session.customUsages.rowCount(), 0)

            mouseClick(labButtons.itemAt(2))
            compare(session.reusingAnotherLabsDocument, true)
            compare(session.document.exportName, "Unsaved material")

            session.setDocument(testStack, null, 1, 1)
            compare(session.document.exportName, "Stack")
            compare(lastEvaluation(), [1, 1])
            compare(session.reusingAnotherLabsDocument, false)

            mouseClick(labButtons.itemAt(1))
            compare(session.document.exportName, "Unsaved material")
            compare(lastEvaluation(), [0, 0])
            session.createEmptyTree()
            session.doGenericUndo()
            session.doGenericRedo()

            session.projectRef = null
            compare(session.document, null)
            compare(session.workflowName, "no project")
            compare(session.libraryRootRef, null)
        }
    }
}
