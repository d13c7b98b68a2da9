// The preferences: the cache folders (emptied after confirming), the engine's
// memory budget, usage statistics and update checks. The services are given
// by the window that shows it.
import QtQuick 2.13
import QtQuick.Controls 2.13
import QQCrucivel 1.0
import CommonStyle 1.0
import Widgets 1.0
import Widgets.FieldWidgets 1.0

SPopup {
    id: popup
    objectName: "preferencesPopup"
    title: qsTr("Preferences")
    implicitWidth: 520
    implicitHeight: 420

    // A user settings item (its `settings` view is read and written).
    property var userSettings: null
    property var renderCache: null
    property var thumbnailCache: null
    // The engine budget item.
    property var budgetManager: null
    property var updateManager: null
    readonly property var settings: userSettings ? userSettings.settings : null
    readonly property var budgetNames: [qsTr("Low"), qsTr("Medium"), qsTr("High"), qsTr("Full")]

    function askToClear(name, cache) {
        clearConfirmation.cache = cache
        clearConfirmation.text = qsTr("Are you sure you want to empty the %1? Its files are computed again when needed.").arg(name)
        clearConfirmation.open()
    }

    QQSystemInfo { id: systemInfo }

    ConfirmationPopup {
        id: clearConfirmation
        objectName: "clearCacheConfirmation"
        property var cache: null
        title: qsTr("Empty the cache")
        acceptText: qsTr("Empty")
        rejectText: qsTr("Cancel")
        onAccepted: if (cache) cache.clear()
    }

    Column {
        width: parent.width
        spacing: CommonStyle.spacing
        TabBar {
            id: tabs
            width: parent.width
            background: Rectangle { color: CommonStyle.background }
            STabButton { objectName: "cachesTab"; text: qsTr("Caches") }
            STabButton { objectName: "budgetTab"; text: qsTr("Budget") }
            STabButton { objectName: "statisticsTab"; text: qsTr("Statistics") }
            STabButton { objectName: "updatesTab"; text: qsTr("Updates") }
        }
        StackLayoutLike {
            width: parent.width
            current: tabs.currentIndex

            Column {
                objectName: "cachesPage"
                spacing: CommonStyle.spacing
                Repeater {
                    model: [
                        { name: qsTr("render cache"), title: qsTr("Render cache"), cache: popup.renderCache, id: "renderCache" },
                        { name: qsTr("thumbnail cache"), title: qsTr("Thumbnail cache"), cache: popup.thumbnailCache, id: "thumbnailCache" }
                    ]
                    Column {
                        objectName: modelData.id
                        width: parent.width
                        spacing: 2
                        readonly property string folder: modelData.cache ? modelData.cache.cacheFolderPath() : ""
                        SText { text: modelData.title; font.bold: true }
                        SText { objectName: "cacheFolder"; width: parent.width; text: parent.folder; dim: true; elide: Text.ElideMiddle }
                        Row {
                            spacing: CommonStyle.spacing
                            SText {
                                objectName: "freeSpace"
                                width: 140
                                height: CommonStyle.controlHeight
                                text: {
                                    const index = parent.parent.folder !== "" ? systemInfo.getPartitionIndexForFile("file://" + parent.parent.folder) : -1
                                    return index >= 0 ? qsTr("%1 free").arg(systemInfo.getPartitionFreeSpaceHumanReadableSize(index)) : ""
                                }
                                dim: true
                            }
                            SButton {
                                objectName: "clearButton"
                                text: qsTr("Empty")
                                enabled: !!modelData.cache
                                onClicked: popup.askToClear(modelData.name, modelData.cache)
                            }
                        }
                    }
                }
            }
            Column {
                objectName: "budgetPage"
                spacing: CommonStyle.spacing
                FieldRow {
                    width: parent.width
                    label: qsTr("Memory budget")
                    SComboBox {
                        objectName: "budgetChoice"
                        width: parent.width
                        model: popup.budgetNames
                        // Levels 1 to 4 (Low to Full).
                        currentIndex: popup.budgetManager ? popup.budgetManager.budgetMode - 1 : -1
                        onActivated: popup.budgetManager.budgetMode = index + 1
                    }
                }
                SText {
                    objectName: "budgetValue"
                    text: popup.budgetManager ? qsTr("%1 MB of %2 MB of video memory").arg(popup.budgetManager.currentBudgetInMb)
                                                                                         .arg(popup.budgetManager.vramSizeInMb) : ""
                    dim: true
                }
            }
            Column {
                objectName: "statisticsPage"
                spacing: CommonStyle.spacing
                ToggleField {
                    objectName: "sendStatistics"
                    width: parent.width
                    labelWidth: width - 40
                    label: qsTr("Send anonymous usage statistics")
                    value: popup.settings ? popup.settings.privacySendStatistics : false
                    onCommitted: popup.settings.privacySendStatistics = value
                }
            }
            Column {
                objectName: "updatesPage"
                spacing: CommonStyle.spacing
                ToggleField {
                    objectName: "checkUpdates"
                    width: parent.width
                    labelWidth: width - 40
                    label: qsTr("Look for a newer version at start-up")
                    value: popup.settings ? popup.settings.checkUpdatesAtStartup : false
                    onCommitted: popup.settings.checkUpdatesAtStartup = value
                }
                SButton {
                    objectName: "checkNowButton"
                    text: qsTr("Look now")
                    enabled: !!popup.updateManager
                    onClicked: popup.updateManager.checkNewVersion(true)
                }
                SText {
                    objectName: "checkOutcome"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: popup.updateManager ? popup.updateManager.checkOutcome : ""
                    dim: true
                }
            }
        }
    }
    buttons: [
        SButton { objectName: "closePreferencesButton"; text: qsTr("Close"); onClicked: popup.close() }
    ]
}
