import QtQuick 2.0
import QtTest 1.0
import QQCrucivel 1.0

Item {
    width: 200
    height: 200

    QQExportController { id: controller }
    ExportPresetsModelRoles { id: roles }

    ListView {
        id: taskList
        anchors.fill: parent
        model: controller.tasks
        delegate: Text { text: exportName }
    }

    TestCase {
        name: "ExportTypes"
        when: windowShown

        function test_enumerations() {
            compare(ExportType.Bitmap, 0)
            compare(ExportType.VGRAR, 2)
            compare(ExportStatus.Finished, 3)
            compare(ContentType.Collection, 1)
            compare(ExportPresetsModelRoles.SelectedRole, 2)
            compare(ExportPresetsModelRoles.IsCustomPresetsRole, 4)
            verify(roles !== null)
        }

        function test_modelsWithoutLibrary() {
            verify(controller.tasks !== null)
            verify(controller.presets !== null)
            compare(taskList.count, 0)
            compare(controller.presets.rowCount(), 0)
            compare(controller.containsPreset("Metal"), false)
            controller.clearFinishedTopLevelTasks()
            compare(taskList.count, 0)
        }

        function test_existingFiles() {
            compare(controller.listExistingExportedFiles([], "Wood", exportFolder, true, "png"), [])
            compare(controller.listExistingExportedFiles(["normal", 3], "Wood", exportFolder, true, "png"), [])
        }
    }
}
