import QtQuick 2.12
import QtTest 1.12

Item {
    id: root

    function create(imports, body) {
        return Qt.createQmlObject(imports + "\n" + body + " {}", root, "dynamic")
    }

    TestCase {
        name: "Registration"

        function test_creatableTypes_data() {
            return [
                "QQAnalytics", "QQDebugUtils", "QQOrbitCameraController", "QQSorbexViewportQt3D",
                "QQSystemInfo", "QQUserSettings", "MessagingService", "CrucGUIMessageCodes",
                "UpdateManager", "QQAssetPackageControl", "QQThumbnailCacheService",
                "QQRenderableCacheService", "QQUserWorkflowInfo", "CollectionTreeModel",
                "ComboBoxListModelRoles", "BatchRendererDebug", "FlattenedTreeModel",
                "QQCollectionTreeModel", "QQSortFilter", "QQAssetDatabase", "AssetDatabaseModelRoles",
                "AssetDatabaseFilter", "QQAssetInfo", "QQRenderableAssetInfo", "QQEvaluationGraphDebug",
                "QQTree", "StackDataModelRoles", "UsageRoles", "ChannelsModel", "QQChannelsManager",
                "QQBrushWidget", "QQTextureViewer", "QQTransformMatrix", "QQThumbnailGenerator"
            ].map(function(type) { return { tag: type, type: type } })
        }

        function test_creatableTypes(data) {
            var object = create("import QQCrucivel 1.0", data.type)
            verify(object !== null, data.type)
            object.destroy()
        }

        function test_uncreatableTypesGiveTheirReason() {
            var failed = false
            try {
                create("import QQCrucivel 1.0", "ParameterDesc")
            } catch (error) {
                failed = true
                verify(error.qmlErrors[0].message.length > 0)
            }
            verify(failed)
        }

        function test_rolesAreEnumerations() {
            var probe = Qt.createQmlObject("import QtQml 2.12\nimport QQCrucivel 1.0\nQtObject {"
                                           + " property int label: ComboBoxListModelRoles.LabelRole;"
                                           + " property int value: ComboBoxListModelRoles.ValueRole }",
                                           root, "dynamic")
            compare(probe.label, Qt.UserRole + 1)
            compare(probe.value, Qt.UserRole + 2)
            probe.destroy()
        }

        function test_unknownNamesAreNotRegistered() {
            var failed = false
            try {
                create("import QQCrucivel 1.0", "NoSuchCrucivelType")
            } catch (error) {
                failed = true
            }
            verify(failed)
        }

        function test_packListStartsWithTheGuiPacks() {
            compare(registeredPacks.length, 2)
            compare(registeredPacks[0], "defaultMeshes.rcc")
            compare(registeredPacks[1], "defaultEnvironments.rcc")
        }
    }
}
