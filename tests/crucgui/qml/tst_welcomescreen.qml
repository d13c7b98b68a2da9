// The welcome screen on the real library: a project made with a workflow
// becomes the session's project and joins the list; a listed project opens
// by a double click; while no project is open the screen does not close; a
// new project is made only once the window lets the current one go.
import QtQuick 2.13
import QtTest 1.13
import QQCrucivel 1.0
import Project 1.0

Item {
    id: root
    width: 720
    height: 480

    WelcomeScreen { id: welcome; property var openedProjects: []; onProjectOpened: openedProjects.push(projectRef) }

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
        name: "WelcomeScreen"
        when: windowShown

        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text.charAt(i))
        }
        function openScreen(noAutoClose) {
            welcome.noAutoClose = noAutoClose
            welcome.open()
            tryVerify(function () { return welcome.opened })
        }

        function test_a_new_project_with_a_workflow_opens_in_the_session() {
            openScreen(true)
            const workflow = findChild(welcome.contentItem, "workflowChoice")
            tryVerify(function () { return workflow.count > 0 })
            compare(workflow.currentIndex, 0)
            verify(!findChild(welcome.contentItem, "createProjectButton").enabled)
            const projectsBefore = welcome.home.projectCount
            mouseClick(findChild(welcome.contentItem, "projectNameField"))
            typeText("Walls")
            mouseClick(findChild(welcome.contentItem, "projectDescriptionField"))
            typeText("Brick and plaster")
            mouseClick(findChild(welcome.contentItem, "createProjectButton"))
            tryVerify(function () { return !welcome.visible })
            compare(welcome.openedProjects.length, 1)
            verify(AssetUtils.compareAssetRefs(Session.projectRef, welcome.openedProjects[0]))
            compare(Session.workflowName, workflow.displayText)
            openScreen(false)
            tryCompare(welcome.home, "projectCount", projectsBefore + 1)
            tryVerify(function () { return findChild(welcome.contentItem, "project_Walls") !== null })
            const row = findChild(welcome.contentItem, "project_Walls")
            compare(findChild(row, "projectDescription").text, "Brick and plaster")
            mouseMove(root, 2, 2)
            verify(fixture.matchesReference(welcome.contentItem, "welcome_screen"), fixture.lastMessage())
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return !welcome.visible })
        }

        function test_b_a_listed_project_opens_on_double_click() {
            openScreen(false)
            mouseClick(findChild(welcome.contentItem, "projectNameField"))
            typeText("Floors")
            keyClick(Qt.Key_Return)
            tryVerify(function () { return !welcome.visible })
            const floors = Session.projectRef
            openScreen(false)
            const walls = findChild(welcome.contentItem, "project_Walls")
            tryVerify(function () { return walls !== null })
            mouseDoubleClickSequence(walls)
            tryVerify(function () { return !welcome.visible })
            verify(!AssetUtils.compareAssetRefs(Session.projectRef, floors))
            compare(findChild(walls, "projectDescription").text, "Brick and plaster")
        }

        function test_d_a_new_project_waits_for_the_window() {
            openScreen(false)
            const before = Session.projectRef
            const projectsBefore = welcome.home.projectCount
            let heldChange = null
            welcome.beforeProjectChange = function (change) { heldChange = change }
            const nameField = findChild(welcome.contentItem, "projectNameField")
            mouseClick(nameField)
            typeText("Stones")
            mouseClick(findChild(welcome.contentItem, "createProjectButton"))
            // Held, as the window holds it while it asks about unsaved work:
            // nothing is made, the fields keep what was typed.
            verify(heldChange !== null)
            compare(nameField.text, "Stones")
            verify(welcome.visible)
            verify(AssetUtils.compareAssetRefs(Session.projectRef, before))
            compare(welcome.home.projectCount, projectsBefore)
            // Let go: the project is made and opens.
            welcome.beforeProjectChange = function (change) { change() }
            heldChange()
            tryVerify(function () { return !welcome.visible })
            verify(!AssetUtils.compareAssetRefs(Session.projectRef, before))
            compare(nameField.text, "")
            openScreen(false)
            tryCompare(welcome.home, "projectCount", projectsBefore + 1)
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return !welcome.visible })
        }

        function test_c_without_a_project_the_screen_stays() {
            openScreen(true)
            verify(!findChild(welcome.contentItem, "welcomeCloseButton").visible)
            keyClick(Qt.Key_Escape)
            mouseClick(root, 2, 2)
            verify(welcome.visible)
            welcome.noAutoClose = false
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return !welcome.visible })
        }
    }
}
