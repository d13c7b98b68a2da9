// A modal window inside the main window: a title with a close button, the
// content and a row of buttons at the bottom.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0
import Widgets 1.0

Popup {
    id: popup

    property string title: ""
    property alias buttons: buttonRow.data
    default property alias content: body.data

    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    implicitWidth: 420
    implicitHeight: titleBar.height + body.childrenRect.height + buttonRow.height + 3 * CommonStyle.margin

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
            height: CommonStyle.headerHeight
            color: CommonStyle.background
            SText {
                objectName: "popupTitle"
                anchors.left: parent.left
                anchors.leftMargin: CommonStyle.margin
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                text: popup.title
                font.bold: true
                font.pixelSize: CommonStyle.fontSizeTitle
            }
            SToolButton {
                id: closeButton
                objectName: "popupCloseButton"
                anchors.right: parent.right
                anchors.rightMargin: 2
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\u2715"
                onClicked: popup.close()
            }
        }
        Item {
            id: body
            anchors.top: titleBar.bottom
            anchors.topMargin: CommonStyle.margin
            anchors.left: parent.left
            anchors.leftMargin: CommonStyle.margin
            anchors.right: parent.right
            anchors.rightMargin: CommonStyle.margin
            anchors.bottom: buttonRow.top
            anchors.bottomMargin: CommonStyle.margin
        }
        Row {
            id: buttonRow
            anchors.right: parent.right
            anchors.rightMargin: CommonStyle.margin
            anchors.bottom: parent.bottom
            anchors.bottomMargin: CommonStyle.margin
            spacing: CommonStyle.spacing
        }
    }
}
