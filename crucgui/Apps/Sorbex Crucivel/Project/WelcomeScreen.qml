// The welcome screen over the main window: it opens the project made or
// chosen in the home content as the session's project; a new project is made
// only once the window lets the current one go. With `noAutoClose`
// (no project is open yet) it stays until a project is open.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0
import Widgets 1.0

Popup {
    id: screen
    objectName: "welcomeScreen"

    property bool noAutoClose: false
    property string title: qsTr("Welcome")
    property alias home: homeContent

    // Emitted once the session has the project.
    signal projectOpened(var projectRef)

    // Runs the change of project; the window may first ask about the work
    // the change would leave, and drop the change.
    property var beforeProjectChange: function (change) { change() }

    function openProject(projectRef) {
        if (!projectRef)
            return
        if (Session.projectRef && AssetUtils.compareAssetRefs(projectRef, Session.projectRef)) {
            switchTo(projectRef)
            return
        }
        beforeProjectChange(function () { screen.switchTo(projectRef) })
    }

    function createProject() {
        beforeProjectChange(function () {
            const projectRef = homeContent.createProject()
            if (projectRef)
                screen.switchTo(projectRef)
        })
    }

    function switchTo(projectRef) {
        Session.projectRef = projectRef
        if (!Session.projectRef)
            return
        noAutoClose = false
        close()
        projectOpened(projectRef)
    }

    modal: true
    focus: true
    padding: 0
    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: 680
    height: 440
    closePolicy: noAutoClose ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: CommonStyle.dimmer }

    background: Rectangle {
        color: CommonStyle.panel
        border.color: CommonStyle.border
        radius: CommonStyle.radius
    }
    contentItem: Item {
        Rectangle {
            id: titleBar
            width: parent.width
            height: CommonStyle.headerHeight + 8
            color: CommonStyle.background
            SText {
                anchors.left: parent.left
                anchors.leftMargin: CommonStyle.margin
                anchors.verticalCenter: parent.verticalCenter
                text: screen.title
                font.pixelSize: CommonStyle.fontSizeHeading
                font.bold: true
            }
            SToolButton {
                objectName: "welcomeCloseButton"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                visible: !screen.noAutoClose
                glyph: "\u2715"
                onClicked: screen.close()
            }
        }
        HomeContent {
            id: homeContent
            anchors.top: titleBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            onProjectChosen: screen.openProject(projectRef)
            onCreationRequested: screen.createProject()
        }
    }
}
