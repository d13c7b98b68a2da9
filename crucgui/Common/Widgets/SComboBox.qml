// A drop-down list in the style.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0
import Widgets.Styles 1.0

ComboBox {
    id: control

    font.family: CommonStyle.fontFamily
    font.pixelSize: CommonStyle.fontSize
    implicitHeight: CommonStyle.controlHeight

    delegate: ItemDelegate {
        width: control.width
        height: CommonStyle.rowHeight
        // The style's padding of a delegate is taller than a row: the text
        // would get no height, and the list would show its rows empty.
        topPadding: 0
        bottomPadding: 0
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            textFormat: Text.PlainText
            text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                                   : modelData
            font: control.font
            color: CommonStyle.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { color: highlighted ? CommonStyle.selection : CommonStyle.raised }
    }
    indicator: Text {
        x: control.width - width - 8
        y: (control.height - height) / 2
        text: "\u25be"
        color: CommonStyle.textDim
        font.family: CommonStyle.fontFamily
        font.pixelSize: CommonStyle.fontSize
    }
    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: 8
        rightPadding: control.indicator.width + 8
        text: control.displayText
        font: control.font
        color: control.enabled ? CommonStyle.text : CommonStyle.textDisabled
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: ControlBackground {
        hovered: control.hovered
        down: control.pressed
        enabledState: control.enabled
    }
    popup: Popup {
        y: control.height
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight, 300)
        padding: 1
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle { color: CommonStyle.raised; border.color: CommonStyle.border }
    }
}
