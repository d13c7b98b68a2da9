import QtQuick 2.12
import QtTest 1.12

Item {
    id: root

    function create(imports, body) {
        return Qt.createQmlObject(imports + "\n" + body + " {}", root, "dynamic")
    }

    // The message Qt gives when creating `type` from `imports` fails, or "" when it succeeds.
    function creationError(imports, type) {
        try {
            create(imports, type).destroy()
        } catch (error) {
            return error.qmlErrors[0].message
        }
        return ""
    }

    TestCase {
        name: "Registration"

        function test_creatableTypes_data() {
            return [
                "QQAnalytics", "QQBrushWidget", "QQChannelsManager", "QQDebugUtils", "QQExportController",
                "ExportPresetsModelRoles", "QQLauncherLink", "QQOrbitCameraController", "QQSorbexViewportQt3D",
                "QQSystemInfo", "QQTextureViewer", "QQThumbnailGenerator", "QQTransformMatrix", "QQUserSettings",
                "MessagingService", "CrucGUIMessageCodes", "ChannelsModel", "UpdateManager", "QQSession",
                "QQAssetPackageControl", "QQThumbnailCacheService", "QQCollectionTreeModel", "QQSortFilter",
                "QQDevazir", "QQRenderableCacheService", "QQAssetDatabase", "AssetDatabaseModelRoles",
                "QQAssetInfo", "QQRenderableAssetInfo", "CollectionTreeModel", "MetaDataItem",
                "FlattenedTreeModel", "AssetDatabaseFilter", "ComboBoxListModelRoles", "UsageRoles",
                "BatchRendererDebug", "ParameterDesc", "QQUserWorkflowInfo", "QQSorbexBudgetManager",
                "QQTweakedRenderableAsset", "TweakGroupListModel", "TweakListFilter", "QQMonitoringRenderer",
                "QQSizeEstimator", "QQTree", "StackDataModelRoles", "QQEvaluationGraphDebug", "WorkflowData",
                "QQStackDocument"
            ].map(function(type) { return { tag: type, type: type } })
        }

        function test_creatableTypes(data) {
            compare(creationError("import QQCrucivel 1.0", data.type), "")
        }

        function test_uncreatableTypesGiveTheirReason_data() {
            var enums = "Can't instanciate enums"
            var only = "Error: only enums"
            return [
                { tag: "UsageEnums", type: "UsageEnums", reason: enums },
                { tag: "EvaluationEnums", type: "EvaluationEnums", reason: enums },
                { tag: "DiskCacheStrategyEnums", type: "DiskCacheStrategyEnums", reason: enums },
                { tag: "ExportType", type: "ExportType", reason: only },
                { tag: "ContentType", type: "ContentType", reason: only },
                { tag: "ExportStatus", type: "ExportStatus", reason: only },
                { tag: "ExtractionStrategy", type: "ExtractionStrategy", reason: only },
                { tag: "SortingStrategy", type: "SortingStrategy", reason: only }
            ]
        }

        function test_uncreatableTypesGiveTheirReason(data) {
            compare(creationError("import QQCrucivel 1.0", data.type), data.reason)
        }

        function test_enumerationsResolve_data() {
            return [
                // The three export names show one namespace: every key through each name.
                { tag: "ContentType.Material", expression: "ContentType.Material", value: 0 },
                { tag: "ExportType.Material", expression: "ExportType.Material", value: 0 },
                { tag: "ExportStatus.Material", expression: "ExportStatus.Material", value: 0 },
                { tag: "ContentType.VGRAR", expression: "ContentType.VGRAR", value: 2 },
                { tag: "ExportType.Finished", expression: "ExportType.Finished", value: 3 },
                { tag: "UsageEnums.AlwaysIgnore", expression: "UsageEnums.AlwaysIgnore", value: 2 },
                { tag: "ComboBoxListModelRoles.ValueRole", expression: "ComboBoxListModelRoles.ValueRole",
                  value: Qt.UserRole + 2 }
            ]
        }

        function test_enumerationsResolve(data) {
            var probe = Qt.createQmlObject("import QtQml 2.12\nimport QQCrucivel 1.0\nQtObject {"
                                           + " property int value: " + data.expression + " }",
                                           root, "dynamic")
            compare(probe.value, data.value)
            probe.destroy()
        }

        function test_baseModuleHoldsOnlyTheFileInfo() {
            compare(creationError("import QQtBase 1.0", "QQFileInfo"), "")
            // The file information item is not in the program's module, nor its neighbours in the base one.
            verify(creationError("import QQCrucivel 1.0", "QQFileInfo") !== "")
            verify(creationError("import QQtBase 1.0", "QQLauncherLink") !== "")
            verify(creationError("import QQtBase 1.0", "QQAnalytics") !== "")
        }

        function test_unknownNamesAreNotRegistered() {
            verify(creationError("import QQCrucivel 1.0", "NoSuchCrucivelType") !== "")
        }

        function test_moduleStageDeclaresTheRecordClasses() {
            compare(declaredByModules, ["Tev::MaterialUtils::ExportTaskData", "Tev::MaterialUtils::ExportTaskListData",
                                        "Tev::Assets::AssetDatabase", "Tev::MetaCompositing::Tree",
                                        "Tev::MaterialUtils::ExportController::TaskEventType"])
        }

        function test_packListStartsWithTheGuiPacks() {
            compare(registeredPacks.length, 2)
            compare(registeredPacks[0], "defaultMeshes.rcc")
            compare(registeredPacks[1], "defaultEnvironments.rcc")
        }
    }
}
