import QtQuick 2.12
import QtTest 1.12
import QQCrucivel 1.0

Item {
    id: root
    width: 100
    height: 100

    QQUserSettings { id: first }
    QQUserSettings { id: second }

    // A binding, as the application's panels hold them.
    Text { id: fovText; text: first.settings.cameraFov }

    SignalSpy { id: firstFinished; target: first; signalName: "loadingFinished" }
    SignalSpy { id: secondFinished; target: second; signalName: "loadingFinished" }
    SignalSpy { id: firstPath; target: first; signalName: "settingsFilePathChanged" }
    SignalSpy { id: secondPath; target: second; signalName: "settingsFilePathChanged" }
    SignalSpy { id: fovChanged; target: first.settings; signalName: "cameraFovChanged" }
    SignalSpy { id: perspectiveChanged; target: first.settings; signalName: "cameraPerspectiveEnabledChanged" }
    SignalSpy { id: meshAOChanged; target: first.settings; signalName: "meshAOPathChanged" }
    SignalSpy { id: channelsChanged; target: first.settings; signalName: "exportChannelEnablementStatesChanged" }
    SignalSpy { id: shadowsChanged; target: first.settings; signalName: "shaderShadowsComputationNumberPerFrame" }

    TestCase {
        name: "UserSettings"
        when: windowShown

        function init() {
            first.settingsFilePath = "userSettings.json"
            first.resetSettings()
            firstFinished.clear()
            secondFinished.clear()
            firstPath.clear()
            secondPath.clear()
            fovChanged.clear()
            perspectiveChanged.clear()
            meshAOChanged.clear()
            channelsChanged.clear()
            shadowsChanged.clear()
        }

        function test_itemsShareTheOneController() {
            verify(first.settings !== null)
            compare(first.settings, second.settings)
            first.settings.cameraFov = 33
            compare(second.settings.cameraFov, 33)
            compare(fovText.text, "33")
            compare(QQUserSettings.AutoLogResolution, -1)
        }

        function test_twoItemsFinishALoadTogether() {
            testFiles.writeSettings(70, true)
            verify(first.loadFromDisk())
            compare(firstFinished.count, 1)
            compare(secondFinished.count, 1)
            compare(second.settings.cameraFov, 70)
            compare(fovText.text, "70")
            compare(fovChanged.count, 1)
        }

        function test_theAsynchronousLoadReturnsBeforeTheRead() {
            testFiles.writeSettings(77, true)
            first.loadFromDiskAsync()
            compare(first.settings.cameraFov, 45)
            compare(firstFinished.count, 0)
            firstFinished.wait(5000)
            compare(secondFinished.count, 1)
            compare(first.settings.cameraFov, 77)
            compare(first.settings.environmentVisible, true)
            compare(fovText.text, "77")
        }

        function test_resetKeepsTheChannelStatesAndAnnouncesEverySetting() {
            testFiles.setChannelStates()
            first.settings.cameraFov = 20
            first.settings.cameraPerspectiveEnabled = false
            channelsChanged.clear()
            fovChanged.clear()
            perspectiveChanged.clear()
            first.resetSettings()
            compare(first.settings.cameraFov, 45)
            compare(first.settings.cameraPerspectiveEnabled, true)
            compare(testFiles.channelStateCount(), 2)
            compare(fovChanged.count, 1)
            compare(perspectiveChanged.count, 1)
            compare(meshAOChanged.count, 1)
            compare(channelsChanged.count, 1)
            compare(shadowsChanged.count, 1)
            compare(fovText.text, "45")
        }

        function test_theFilePathIsTheControllers() {
            first.settingsFilePath = "other.json"
            first.settingsFilePath = "other.json"
            compare(second.settingsFilePath, "other.json")
            compare(firstPath.count, 1)
            compare(secondPath.count, 1)
        }

        function test_failuresReturnFalse() {
            first.settingsFilePath = testFiles.missingFolderFile()
            compare(first.loadFromDisk(), false)
            compare(firstFinished.count, 1)
            compare(first.saveToDisk(), false)
        }
    }
}
