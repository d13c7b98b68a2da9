// CHANNEL SETTINGS: the channels of the project's workflow, then the other
// channels that the open material or the project adds, each with the
// computation policy the user chose (automatic, always computed, always
// ignored). A choice is stored in the project.
import QtQuick 2.13
import QQCrucivel 1.0
import CommonStyle 1.0
import Containers 1.0
import Widgets 1.0
import Project 1.0

SidePanel {
    id: panel
    objectName: "CHANNEL SETTINGS"
    title: qsTr("CHANNEL SETTINGS")

    property var workflowUsages: Session.workflowUsages
    property var customUsages: Session.customUsages
    property bool hasProject: !!Session.projectRef
    property string workflowName: hasProject ? Session.workflowName : ""
    readonly property var policies: [qsTr("Automatic"), qsTr("Always compute"), qsTr("Always ignore")]
    readonly property int workflowRowCount: workflowRows.count
    readonly property int customRowCount: customRows.count

    // The user chose another policy for a channel: the material is computed again.
    signal computationPolicySwitched()

    ScrollColumn {
        id: content
        anchors.fill: parent
        anchors.topMargin: CommonStyle.spacing
        spacing: 2
        readonly property real rowWidth: width - CommonStyle.scrollBarWidth - 2 * CommonStyle.margin

        SText {
            objectName: "workflowName"
            x: CommonStyle.margin
            width: content.rowWidth
            height: CommonStyle.rowHeight
            text: panel.hasProject ? qsTr("Workflow: %1").arg(panel.workflowName) : qsTr("No project is open")
            dim: true
        }
        CollapsibleSection {
            title: qsTr("Workflow channels")
            width: content.width - CommonStyle.scrollBarWidth
            Repeater {
                id: workflowRows
                model: panel.workflowUsages
                delegate: usageRow
            }
        }
        CollapsibleSection {
            title: qsTr("Other channels")
            width: content.width - CommonStyle.scrollBarWidth
            visible: customRows.count > 0
            Repeater {
                id: customRows
                model: panel.customUsages
                delegate: usageRow
            }
        }
    }

    Component {
        id: usageRow
        Item {
            id: usage
            objectName: "usage_" + usageNameRole
            // The row of the model (the combo box has a model of its own).
            readonly property var row: model
            x: CommonStyle.margin
            width: content.rowWidth
            height: CommonStyle.controlHeight
            SText {
                width: parent.width * 0.45
                height: parent.height
                text: usageLabelRole
            }
            SComboBox {
                objectName: "policyChoice"
                anchors.right: parent.right
                width: parent.width * 0.55 - CommonStyle.spacing
                model: panel.policies
                currentIndex: computationPolicyRole
                onActivated: {
                    if (usage.row.computationPolicyRole === index)
                        return
                    usage.row.computationPolicyRole = index
                    panel.computationPolicySwitched()
                }
            }
        }
    }
}
