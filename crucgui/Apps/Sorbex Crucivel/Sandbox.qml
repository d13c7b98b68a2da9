// A book of pages that show the widgets of the interface on their own.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Components 1.0

ApplicationWindow {
    id: sandbox
    objectName: "mainWindow"
    title: GUIApp.applicationDecoratedName + " Sandbox"
    width: 1280
    height: 800
    color: "#202020"

    Component.onCompleted: showMaximized()

    readonly property var pages: ["Colours", "Typography", "Buttons", "Text fields", "Combo boxes", "Sliders",
                                  "Toggles", "Busy indicator", "Side bar", "Messaging"]

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ListView {
            id: index
            objectName: "sandboxIndex"
            Layout.preferredWidth: 200
            Layout.fillHeight: true
            model: sandbox.pages
            delegate: ItemDelegate {
                width: ListView.view.width
                text: modelData
                highlighted: ListView.isCurrentItem
                onClicked: index.currentIndex = model.index
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: index.currentIndex

            Flow {
                spacing: 8
                padding: 16
                Repeater {
                    model: ["#202020", "#262626", "#303030", "#3a3a3a", "#3d5a80", "#7a1f1f", "#2f4f2f", "#e0e0e0"]
                    Rectangle { width: 80; height: 80; color: modelData; border.color: "#808080" }
                }
            }
            Column {
                padding: 16
                spacing: 8
                Repeater {
                    model: [28, 20, 16, 13, 11]
                    Label { text: "Sorbex Crucivel " + modelData + " px"; font.pixelSize: modelData; color: "#f0f0f0" }
                }
            }
            Row {
                padding: 16
                spacing: 8
                Button { text: "Button" }
                Button { text: "Disabled"; enabled: false }
                ToolButton { text: "Tool"; checkable: true }
                RoundButton { text: "+" }
            }
            Column {
                padding: 16
                spacing: 8
                TextField { placeholderText: "Text field"; width: 300 }
                TextArea { placeholderText: "Text area"; width: 300 }
            }
            Column {
                padding: 16
                ComboBox { model: ["PNG", "JPEG", "TIFF"] }
            }
            Column {
                padding: 16
                Slider { from: 0; to: 1; value: 0.3; width: 300 }
                RangeSlider { from: 0; to: 1; first.value: 0.2; second.value: 0.7; width: 300 }
            }
            Column {
                padding: 16
                Switch { text: "Switch" }
                CheckBox { text: "Check box"; checked: true }
                RadioButton { text: "Radio" }
            }
            Item {
                BusyIndicator { anchors.centerIn: parent; running: true }
            }
            Item {
                ButtonBar {
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    stickyCount: 1
                    panels: [{ name: "RESOURCES", icon: "R", enable: true }, { name: "FILTERS", icon: "F", enable: true },
                             { name: "TWEAK", icon: "T", enable: false }]
                    openPanel: "FILTERS"
                }
            }
            Item {
                Messaging {
                    id: sandboxMessage
                    anchors.centerIn: parent
                    Component.onCompleted: show("A message for the user", false)
                }
            }
        }
    }
}
