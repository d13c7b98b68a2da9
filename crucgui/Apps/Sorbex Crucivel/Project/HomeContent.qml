// The home of the program: a new project (name, description and the
// workflow of its channels) and the list of existing projects to open.
import QtQuick 2.13
import QQCrucivel 1.0
import CommonStyle 1.0
import Widgets 1.0

Item {
    id: home

    property string author: ""
    readonly property alias projectCount: projects.count

    // The project chosen in the list; the caller opens it.
    signal projectChosen(var projectRef)
    // The fields hold a project to make; the caller makes it with
    // createProject, or leaves it unmade.
    signal creationRequested()

    readonly property bool canCreate: nameField.text.trim() !== "" && workflowChoice.currentIndex >= 0

    function requestCreation() {
        if (canCreate)
            creationRequested()
    }

    // Makes the project the fields describe and clears them; null when the
    // fields describe none or the library refused it.
    function createProject() {
        if (!canCreate)
            return null
        const workflow = workflows.assets.data(workflows.assets.index(workflowChoice.currentIndex, 0),
                                               AssetDatabaseModelRoles.AssetRef)
        const project = AssetUtils.createProject(nameField.text.trim(), descriptionField.text.trim(), author, workflow)
        if (project) {
            nameField.clear()
            descriptionField.clear()
        }
        return project
    }

    implicitWidth: 640
    implicitHeight: 380

    QQAssetDatabase {
        id: workflows
        filter: QQAssetDatabase.WORKFLOWS
        collectionAssetRef: AssetUtils.getWorkflowsCollectionRef()
    }

    Row {
        anchors.fill: parent
        anchors.margins: CommonStyle.margin
        spacing: 2 * CommonStyle.margin

        Column {
            id: newProject
            width: (parent.width - parent.spacing) * 0.45
            spacing: CommonStyle.spacing
            SText { text: qsTr("New project"); font.pixelSize: CommonStyle.fontSizeHeading }
            SText { text: qsTr("Name"); dim: true }
            STextField {
                id: nameField
                objectName: "projectNameField"
                width: parent.width
                placeholderText: qsTr("My project")
                onAccepted: home.requestCreation()
            }
            SText { text: qsTr("Description"); dim: true }
            STextField {
                id: descriptionField
                objectName: "projectDescriptionField"
                width: parent.width
            }
            SText { text: qsTr("Workflow"); dim: true }
            SComboBox {
                id: workflowChoice
                objectName: "workflowChoice"
                width: parent.width
                model: workflows.assets
                textRole: "displayNameRole"
                Component.onCompleted: if (count > 0 && currentIndex < 0) currentIndex = 0
                onCountChanged: if (count > 0 && currentIndex < 0) currentIndex = 0
            }
            Item { width: 1; height: CommonStyle.spacing }
            SButton {
                objectName: "createProjectButton"
                text: qsTr("Create project")
                highlighted: true
                enabled: home.canCreate
                onClicked: home.requestCreation()
            }
        }
        Separator { vertical: true; height: parent.height }
        Column {
            width: parent.width - newProject.width - 2 * parent.spacing - 1
            height: parent.height
            spacing: CommonStyle.spacing
            SText { id: openTitle; text: qsTr("Open a project"); font.pixelSize: CommonStyle.fontSizeHeading }
            ProjectList {
                id: projects
                width: parent.width
                height: parent.height - openTitle.height - openButton.height - 2 * parent.spacing
                onProjectOpened: home.projectChosen(projectRef)
            }
            SButton {
                id: openButton
                objectName: "openProjectButton"
                anchors.right: parent.right
                text: qsTr("Open")
                enabled: projects.currentProjectRef !== null
                onClicked: home.projectChosen(projects.currentProjectRef)
            }
        }
    }
}
