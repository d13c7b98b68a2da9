// One toggle button per panel of a side bar; the first `stickyCount` buttons
// are set apart by a line. Clicking the open panel's button closes it,
// another button opens its panel.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

Rectangle {
    id: bar

    // Descriptors {name, icon, enable}.
    property var panels: []
    property int stickyCount: 0
    property string openPanel: ""
    property bool viewportEmpty: false

    signal panelClicked(string name)

    implicitWidth: 44
    color: "#262626"

    ColumnLayout {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 6
        spacing: 4

        Repeater {
            model: bar.panels
            delegate: ColumnLayout {
                spacing: 4
                Rectangle {
                    visible: index === bar.stickyCount && bar.stickyCount > 0
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 1
                    color: "#5a5a5a"
                }
                ToolButton {
                    objectName: "toolbarButton_" + modelData.name
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 36
                    checkable: true
                    checked: bar.openPanel === modelData.name
                    enabled: modelData.enable
                    text: modelData.icon
                    font.bold: true
                    // Once clicked, the name would lie over the first row of
                    // the panel just opened: it shows again when the
                    // pointer comes back.
                    property bool tipDismissed: false
                    onHoveredChanged: if (!hovered) tipDismissed = false
                    onPressed: tipDismissed = true
                    ToolTip.visible: hovered && !tipDismissed
                    ToolTip.text: modelData.name
                    onClicked: bar.panelClicked(modelData.name)
                }
            }
        }
    }
}
