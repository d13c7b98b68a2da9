import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.12
import QQCrucivel 1.0

Item {
    id: root
    width: 600
    height: 400

    MessagingService { id: service }
    CrucGUIMessageCodes { id: codes }

    // The messaging component of the main window, in short.
    Popup {
        id: popup
        width: 400
        height: 200
        modal: true
        property string title: ""
        property string text: ""

        onOpened: service.confirmationResult = false
        onClosed: service.popupVisible = false

        Column {
            Label { id: titleLabel; text: popup.title }
            Label { text: popup.text }
            Row {
                Button {
                    id: continueButton
                    text: qsTr("Continue")
                    onClicked: {
                        service.confirmationResult = true
                        popup.close()
                    }
                }
                Button {
                    id: quitButton
                    text: qsTr("Quit")
                    onClicked: popup.close()
                }
            }
        }
    }

    Connections {
        target: service
        function onMessageChanged() {
            if (service.message === "ImportProjectWithUnavailableAsset") {
                popup.title = qsTr("Unavailable features")
                popup.text = qsTr("You're trying to import a project that contains materials with unsupported filters on your hardware.\nDo you want to import this project and disable those unsupported filters?")
            }
        }
        function onPopupVisibleChanged() {
            popup.visible = service.popupVisible
        }
    }

    SignalSpy { id: answers; target: asker; signalName: "answered" }
    SignalSpy { id: messages; target: service; signalName: "messageChanged" }
    SignalSpy { id: visibility; target: service; signalName: "popupVisibleChanged" }
    SignalSpy { id: results; target: service; signalName: "confirmationResultChanged" }

    Timer {
        id: clickLater
        interval: 300
        property var button
        onTriggered: mouseClickOn(button)
    }

    TestCase {
        id: test
        name: "MessagingService"
        when: windowShown

        function init() {
            answers.clear()
            messages.clear()
            visibility.clear()
            results.clear()
        }

        function answerFromWorker(button) {
            answers.clear()
            asker.askFromWorker("ImportProjectWithUnavailableAsset")
            tryCompare(popup, "opened", true)
            compare(titleLabel.text, "Unavailable features")
            mouseClick(button)
            tryCompare(answers, "count", 1)
            tryCompare(popup, "visible", false)
            compare(service.popupVisible, false)
            return answers.signalArguments[0][0]
        }

        function test_aWorkerGetsTheAnswerOfThePopup() {
            compare(answerFromWorker(continueButton), true)
            compare(answerFromWorker(quitButton), false)
        }

        function test_aRepeatedQuestionKeepsItsMessage() {
            answerFromWorker(quitButton)
            messages.clear()
            answerFromWorker(quitButton)
            compare(messages.count, 0)
            compare(service.message, "ImportProjectWithUnavailableAsset")
        }

        function test_theGuiThreadKeepsRunningWhileItWaits() {
            clickLater.button = continueButton
            clickLater.start()
            compare(asker.askHere("AnotherQuestion"), true)
            compare(service.message, "AnotherQuestion")
            compare(service.popupVisible, false)
            clickLater.button = quitButton
            clickLater.start()
            compare(asker.askHere("AnotherQuestion"), false)
        }

        function test_settersNotifyChangesOnly() {
            service.popupVisible = false
            service.confirmationResult = service.confirmationResult
            compare(visibility.count, 0)
            compare(results.count, 0)
            // Lowered with nobody waiting: only the signal.
            service.popupVisible = true
            popup.close()
            tryCompare(service, "popupVisible", false)
            compare(visibility.count, 2)
        }

        function test_messageCodes() {
            compare(CrucGUIMessageCodes.TYPE_INFO, 0)
            compare(CrucGUIMessageCodes.TYPE_SUCCESS, 1)
            compare(CrucGUIMessageCodes.TYPE_WARNING, 2)
            compare(CrucGUIMessageCodes.TYPE_ERROR, 3)
        }
    }

    function mouseClickOn(button) {
        test.mouseClick(button)
    }
}
