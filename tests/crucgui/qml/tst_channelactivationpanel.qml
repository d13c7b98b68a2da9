// CHANNEL SETTINGS on a project of the session with a shipped starter
// material open: the workflow's channels each with its policy, a policy
// chosen with the mouse stored in the project, and the panel without a
// project.
import QtQuick 2.13
import QtTest 1.13
import QQCrucivel 1.0
import Panels 1.0
import Project 1.0

Item {
    id: root
    width: 340
    height: 520

    property var collection: null

    ChannelActivationPanel { id: panel; anchors.fill: parent }
    QQAssetDatabase { id: materials; filter: QQAssetDatabase.ALL_MATERIALS; collectionAssetRef: root.collection }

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
        name: "ChannelActivationPanel"
        when: windowShown

        function initTestCase() {
            root.collection = AssetUtils.addSubCollection(AssetUtils.getDefaultLibraryCollectionRef(), "Channels")
            compare(AssetUtils.addFilesToCollection(root.collection, [fixture.shippedUrl("Materials/Basics/planks.vgrar")]), 1)
            tryVerify(function () { return materials.assets.rowCount() === 1 }, 20000)
        }
        function cleanupTestCase() {
            AssetUtils.removeAssetFromCollection(AssetUtils.getDefaultLibraryCollectionRef(), root.collection)
        }

        function test_a_without_a_project() {
            Session.projectRef = null
            compare(findChild(panel, "workflowName").text, "No project is open")
            compare(panel.workflowRowCount, 0)
        }

        function test_b_the_workflow_channels_and_their_policies() {
            const project = AssetUtils.createProject("Channels", "", "", fixture.firstWorkflowRef())
            Session.projectRef = project
            Session.currentLab = Session.exploreLab
            Session.updateDocumentRequested(materials.assets.data(materials.assets.index(0, 0), AssetDatabaseModelRoles.AssetRef),
                                            root.collection, false, false)
            tryVerify(function () { return panel.workflowRowCount > 0 }, 20000)
            compare(findChild(panel, "workflowName").text, "Workflow: " + Session.workflowName)
            mouseMove(root, root.width - 4, root.height - 4)
            verify(fixture.matchesReference(panel, "channel_settings_panel"), fixture.lastMessage())
            // The channels by label, in the order of EXPORT's list.
            compare(rowLabels(findChild(panel, "workflowName").parent),
                    ["Base Color", "Normal", "Roughness", "Metallic", "Height", "Ambient Occlusion", "Opacity",
                     "Specular Level"])

            // The first workflow channel gets another policy.
            const rows = findChild(panel, "workflowName").parent
            let row = null
            for (let i = 0; i < rows.children.length && !row; ++i)
                row = findRow(rows.children[i])
            verify(row !== null)
            const name = row.objectName
            const combo = findChild(row, "policyChoice")
            const target = combo.currentIndex === 2 ? 0 : 2
            mouseClick(combo)
            tryVerify(function () { return combo.popup.opened })
            for (let step = combo.currentIndex; step !== target; step += target > step ? 1 : -1)
                keyClick(target > step ? Qt.Key_Down : Qt.Key_Up)
            keyClick(Qt.Key_Return)
            tryVerify(function () { return findChild(panel, name) && findChild(findChild(panel, name), "policyChoice").currentIndex === target })
            // Stored in the project: the policy is back after reopening it.
            Session.projectRef = null
            tryCompare(panel, "workflowRowCount", 0)
            Session.projectRef = project
            tryVerify(function () { return findChild(panel, name) !== null })
            compare(findChild(findChild(panel, name), "policyChoice").currentIndex, target)
        }

        // The texts of the rows under `item`, top to bottom.
        function rowLabels(item) {
            const rows = []
            const collect = function (node) {
                if (node.objectName && node.objectName.startsWith("usage_")) {
                    rows.push(node)
                    return
                }
                for (let i = 0; i < node.children.length; ++i)
                    collect(node.children[i])
            }
            collect(item)
            rows.sort(function (a, b) { return a.mapToItem(root, 0, 0).y - b.mapToItem(root, 0, 0).y })
            return rows.map(function (row) { return row.children[0].text })
        }

        function findRow(item) {
            if (!item)
                return null
            if (item.objectName && item.objectName.startsWith("usage_"))
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findRow(item.children[i])
                if (found)
                    return found
            }
            return null
        }
    }
}
