// The debug window of debug builds: what the asset load-locker cache holds
// and what the batch renderer is doing, as the native services report it.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Utils 1.0

Window {
    id: window
    objectName: "debugWindow"
    title: qsTr("Debug")
    width: 520
    height: 480
    color: "#202020"

    readonly property var renderer: DebugUtils.batchRendererDebugInfo

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        Label {
            textFormat: Text.PlainText
            objectName: "loadLockerCacheSize"
            color: "#e0e0e0"
            text: qsTr("Asset load-locker cache: %1 entries at most").arg(DebugUtils.assetLoadLockerCacheSize)
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea {
                objectName: "loadLockerCacheContent"
                readOnly: true
                color: "#c0c0c0"
                text: DebugUtils.assetLoadLockerCacheContent
            }
        }
        Label {
            textFormat: Text.PlainText
            objectName: "batchRendererState"
            color: "#e0e0e0"
            text: !window.renderer ? qsTr("No batch renderer")
                                   : window.renderer.rendering ? qsTr("Rendering: %1").arg(window.renderer.currentRenderInfo)
                                                               : qsTr("Not rendering")
        }
        ListView {
            objectName: "batchRendererQueue"
            Layout.fillWidth: true
            Layout.preferredHeight: 120
            clip: true
            model: window.renderer ? window.renderer.renderQueueInfo : []
            delegate: Label {
                textFormat: Text.PlainText
                color: "#c0c0c0"
                text: modelData
            }
        }
    }
}
