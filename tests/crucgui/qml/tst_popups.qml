// The popups over the program's services: preferences (caches emptied after
// confirming, budget, statistics, updates), about, a new version skipped,
// the messaging service's questions answered and its information shown one
// box at a time, and the bug report.
import QtQuick 2.13
import QtQuick.Controls 2.13
import QtTest 1.13
import QQCrucivel 1.0
import Popups 1.0
import Settings 1.0

Item {
    id: root
    width: 640
    height: 480

    PreferencesPopup {
        id: preferences
        userSettings: UserSettings
        renderCache: RenderableCacheService
        thumbnailCache: ThumbnailCacheService
        budgetManager: SorbexBudgetManager
        updateManager: updates
    }
    // No release-notes address is set in the tests' application settings,
    // as in a program as shipped.
    UpdateManager { id: updates }
    AboutPopup { id: about; applicationName: "Sorbex Crucivel"; version: "1.0.0" }
    NewVersionPopup { id: newVersion; version: "2.0.0"; releaseNotes: "Faster exports.\n<img src=\"http://127.0.0.1:9/remote.png\"> <a href=\"http://127.0.0.1:9/\">link</a>"; settings: UserSettings.settings }
    MessagingService { id: service }
    MessagingPopup { id: messaging; service: service }
    InformationPopup { id: information; service: service }
    BugReportPopup { id: bugReport; logFilePath: "/tmp/log.txt"; property int requests: 0; onReportRequested: requests++ }

    function findChild(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children
        for (let i = 0; i < children.length; ++i) {
            const found = findChild(children[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item)
            return findChild(item.contentItem, name)
        return null
    }

    TestCase {
        name: "Popups"
        when: windowShown

        function initTestCase() {
            tryVerify(function () { return UserSettings.loaded }, 10000)
        }
        function show(popup) {
            popup.open()
            tryVerify(function () { return popup.opened })
        }
        function hide(popup) {
            popup.close()
            tryVerify(function () { return !popup.visible })
        }

        function test_a_preferences_look() {
            show(preferences)
            mouseMove(root, 2, 2)
            // The folders and free space are those of this run's home.
            const caches = findChild(preferences.contentItem, "cachesPage")
            verify(fixture.matchesReference(preferences.contentItem, "preferences_popup",
                                            [findChild(findChild(caches, "renderCache"), "cacheFolder"),
                                             findChild(findChild(caches, "renderCache"), "freeSpace"),
                                             findChild(findChild(caches, "thumbnailCache"), "cacheFolder"),
                                             findChild(findChild(caches, "thumbnailCache"), "freeSpace")]),
                   fixture.lastMessage())
            hide(preferences)
        }

        function test_emptying_the_thumbnail_cache_asks_first() {
            const file = fixture.writeFile(ThumbnailCacheService.cacheFolderPath(), "old-thumbnail.png")
            verify(file !== "")
            show(preferences)
            mouseClick(findChild(preferences.contentItem, "cachesTab"))
            const thumbnails = findChild(preferences.contentItem, "thumbnailCache")
            tryVerify(function () { return thumbnails.visible })
            mouseClick(findChild(thumbnails, "clearButton"))
            const confirmation = findChild(preferences, "clearCacheConfirmation")
            tryVerify(function () { return confirmation.opened })
            mouseClick(findChild(confirmation.contentItem, "rejectButton"))
            verify(fixture.pathExists(file))
            mouseClick(findChild(thumbnails, "clearButton"))
            tryVerify(function () { return confirmation.opened })
            mouseClick(findChild(confirmation.contentItem, "acceptButton"))
            tryVerify(function () { return !fixture.pathExists(file) })
            hide(preferences)
        }

        function test_budget_statistics_and_updates() {
            show(preferences)
            mouseClick(findChild(preferences.contentItem, "budgetTab"))
            const budget = findChild(preferences.contentItem, "budgetChoice")
            tryVerify(function () { return budget.visible })
            compare(budget.currentText, "Medium")
            mouseClick(budget)
            tryVerify(function () { return budget.popup.opened })
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(SorbexBudgetManager.budgetMode, QQSorbexBudgetManager.High)
            verify(findChild(preferences.contentItem, "budgetValue").text.indexOf(SorbexBudgetManager.currentBudgetInMb + " MB") === 0)

            mouseClick(findChild(preferences.contentItem, "statisticsTab"))
            const statistics = findChild(findChild(preferences.contentItem, "sendStatistics"), "fieldToggle")
            tryVerify(function () { return statistics.visible })
            const before = UserSettings.settings.privacySendStatistics
            mouseClick(statistics)
            compare(UserSettings.settings.privacySendStatistics, !before)

            mouseClick(findChild(preferences.contentItem, "updatesTab"))
            const updates = findChild(findChild(preferences.contentItem, "checkUpdates"), "fieldToggle")
            tryVerify(function () { return updates.visible })
            const checking = UserSettings.settings.checkUpdatesAtStartup
            mouseClick(updates)
            compare(UserSettings.settings.checkUpdatesAtStartup, !checking)
            // "Look now" says in the window why nothing was looked up.
            const outcome = findChild(preferences.contentItem, "checkOutcome")
            compare(outcome.text, "")
            mouseClick(findChild(preferences.contentItem, "checkNowButton"))
            compare(outcome.text, "No release-notes address is set: there is nowhere to look for a newer version.")
            verify(outcome.visible && outcome.height > 0 && outcome.truncated === false)
            mouseClick(findChild(preferences.contentItem, "closePreferencesButton"))
            tryVerify(function () { return !preferences.visible })
        }

        function test_about_look() {
            show(about)
            mouseMove(root, 2, 2)
            verify(fixture.matchesReference(about.contentItem, "about_popup"), fixture.lastMessage())
            mouseClick(findChild(about.contentItem, "closeAboutButton"))
            tryVerify(function () { return !about.visible })
        }

        function test_a_skipped_version_is_remembered() {
            show(newVersion)
            compare(findChild(newVersion.contentItem, "newVersionText").text, "Version 2.0.0 is ready to download.")
            mouseClick(findChild(newVersion.contentItem, "skipVersionButton"))
            tryVerify(function () { return !newVersion.visible })
            compare(UserSettings.settings.latestIgnoredVersion, "2.0.0")
        }

        // Release notes come from outside: their markup is shown as text,
        // so no image is fetched and no link can be followed.
        function test_release_notes_are_shown_as_plain_text() {
            show(newVersion)
            var notes = findChild(newVersion.contentItem, "releaseNotes")
            compare(notes.textFormat, Text.PlainText)
            compare(notes.text, newVersion.releaseNotes)
            compare(notes.linkAt(notes.width / 2, notes.height - 2), "")
            mouseClick(findChild(newVersion.contentItem, "laterButton"))
            tryVerify(function () { return !newVersion.visible })
        }

        // Each way to close the question releases the caller; only the
        // primary button answers yes, whatever the answer was before.
        function test_questions_of_the_messaging_service_data() {
            return [
                { tag: "continue", close: "acceptButton", answer: true },
                { tag: "quit", close: "rejectButton", answer: false },
                { tag: "title bar", close: "popupCloseButton", answer: false },
                { tag: "escape", close: "", answer: false }
            ]
        }
        function test_questions_of_the_messaging_service(data) {
            service.confirmationResult = true
            fixture.askFromWorker("ImportProjectWithUnavailableAsset")
            tryVerify(function () { return messaging.opened })
            compare(service.confirmationResult, false)
            compare(findChild(messaging.contentItem, "popupTitle").text, "Unavailable features")
            compare(findChild(messaging.contentItem, "confirmationText").text,
                    "You're trying to import a project that contains materials with unsupported filters on your hardware.\nDo you want to import this project and disable those unsupported filters?")
            compare(findChild(messaging.contentItem, "acceptButton").text, "Continue")
            compare(findChild(messaging.contentItem, "rejectButton").text, "Quit")
            if (data.close === "")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(findChild(messaging.contentItem, data.close))
            tryVerify(function () { return !messaging.visible })
            verify(!service.popupVisible)
            tryVerify(function () { return fixture.questionAnswered() })
            compare(fixture.lastAnswer(), data.answer)
        }

        // Told from another thread, while the window is busy: each text in
        // its own box, in order, the next once the user closed the last.
        function test_information_is_shown_one_box_at_a_time() {
            fixture.informFromAnotherThread(CrucGUIMessageCodes.TYPE_WARNING,
                                            ["The first <b>file</b> was a link.", "The second file was a link."])
            tryVerify(function () { return information.opened })
            const text = findChild(information.contentItem, "informationText")
            compare(findChild(information.contentItem, "popupTitle").text, "Warning", "the box shown: " + text.text)
            compare(text.text, "The first <b>file</b> was a link.")
            compare(text.textFormat, Text.PlainText)
            mouseClick(findChild(information.contentItem, "informationOkButton"))
            tryVerify(function () { return text.text === "The second file was a link." && information.opened })
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return !information.visible })
            verify(!service.informationVisible)
            compare(service.information, "")
        }

        function test_bug_report_opens_the_form() {
            show(bugReport)
            compare(findChild(bugReport.contentItem, "logFilePath").text, "Log: /tmp/log.txt")
            mouseClick(findChild(bugReport.contentItem, "openReportButton"))
            tryVerify(function () { return !bugReport.visible })
            compare(bugReport.requests, 1)
        }
    }
}
