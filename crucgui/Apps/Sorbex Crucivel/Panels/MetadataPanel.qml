// METADATA: the metadata items of an asset (by default the open document's),
// each edited by the editor of its type; every edit is written to the item
// and the library saved. Dates are shown, not edited.
import QtQuick 2.13
import QtQuick.Controls 2.13
import QQCrucivel 1.0
import CommonStyle 1.0
import Containers 1.0
import Widgets 1.0
import Widgets.FieldWidgets 1.0
import Project 1.0
import Utils 1.0

SidePanel {
    id: panel
    objectName: "METADATA"
    title: qsTr("METADATA")

    property var assetRef: Session.document ? Session.document.assetRef : null
    readonly property var metadata: info.isValid ? info.metadata : null
    readonly property alias itemCount: items.count

    // Item types of the library.
    readonly property int dateTimeType: 0
    readonly property int intType: 1
    readonly property int floatType: 2
    readonly property int stringType: 3
    readonly property int stringListType: 4
    readonly property int longStringType: 5
    readonly property int closedChoicesType: 6
    readonly property int openChoicesType: 7
    readonly property int colorType: 8
    readonly property int starsType: 9

    function write(item, value) {
        if (!item || !metadata)
            return
        item.value = value
        metadata.save()
    }
    function textOf(value) {
        if (value === undefined || value === null)
            return ""
        if (value instanceof Date)
            return Qt.formatDateTime(value, "yyyy-MM-dd hh:mm")
        return value.toString()
    }

    QQAssetInfo { id: info; assetRef: panel.assetRef }

    ScrollColumn {
        id: content
        anchors.fill: parent
        anchors.topMargin: CommonStyle.spacing
        spacing: 2
        readonly property real rowWidth: width - CommonStyle.scrollBarWidth - 2 * CommonStyle.margin

        SText {
            objectName: "assetName"
            x: CommonStyle.margin
            width: content.rowWidth
            height: CommonStyle.headerHeight
            text: info.isValid ? info.displayName : qsTr("Open a material to see its metadata")
            font.pixelSize: info.isValid ? CommonStyle.fontSizeTitle : CommonStyle.fontSize
            font.bold: info.isValid
            dim: !info.isValid
        }
        CollapsibleSection {
            title: qsTr("Information")
            width: content.width - CommonStyle.scrollBarWidth
            visible: panel.metadata !== null
            Repeater {
                id: items
                model: panel.metadata ? panel.metadata.itemList : null
                delegate: editor
            }
        }
        CollapsibleSection {
            title: qsTr("Custom")
            width: content.width - CommonStyle.scrollBarWidth
            visible: userItems.count > 0
            Repeater {
                id: userItems
                model: panel.metadata ? panel.metadata.userItemList : null
                delegate: editor
            }
        }
    }

    Component {
        id: editor
        FieldRow {
            id: row
            readonly property var item: modelData
            objectName: "metadata_" + (item ? item.label : "")
            x: CommonStyle.margin
            width: content.rowWidth
            label: item ? item.label : ""
            value: item ? item.value : undefined
            onCommitted: panel.write(item, value)

            Loader {
                width: parent.width
                sourceComponent: {
                    switch (row.item ? row.item.type : -1) {
                    case panel.dateTimeType: return dateText
                    case panel.intType:
                    case panel.floatType: return numberEntry
                    case panel.stringListType: return listEntry
                    case panel.longStringType: return longEntry
                    case panel.closedChoicesType: return closedChoices
                    case panel.openChoicesType: return openChoices
                    case panel.colorType: return colorEntry
                    case panel.starsType: return stars
                    default: return textEntry
                    }
                }
                Component {
                    id: dateText
                    SText { objectName: "metadataDate"; height: CommonStyle.controlHeight; text: panel.textOf(row.value); dim: true }
                }
                Component {
                    id: numberEntry
                    NumberField {
                        objectName: "metadataNumber"
                        integer: row.item.type === panel.intType
                        minValue: row.item.minValue !== undefined && row.item.minValue !== null ? Number(row.item.minValue) : -1e9
                        maxValue: row.item.maxValue !== undefined && row.item.maxValue !== null ? Number(row.item.maxValue) : 1e9
                        number: Number(row.value) || 0
                        onCommitted: row.committed(number)
                    }
                }
                Component {
                    id: textEntry
                    STextField {
                        objectName: "metadataText"
                        text: panel.textOf(row.value)
                        onEditingFinished: if (text !== panel.textOf(row.value)) row.committed(text)
                    }
                }
                Component {
                    id: listEntry
                    STextField {
                        objectName: "metadataList"
                        placeholderText: qsTr("Comma-separated")
                        readonly property string joined: row.value ? Array.prototype.join.call(row.value, ", ") : ""
                        text: joined
                        onEditingFinished: {
                            if (text === joined)
                                return
                            row.committed(text.split(",").map(function (part) { return part.trim() })
                                              .filter(function (part) { return part !== "" }))
                        }
                    }
                }
                Component {
                    id: longEntry
                    TextArea {
                        objectName: "metadataLongText"
                        wrapMode: TextEdit.Wrap
                        selectByMouse: true
                        font.family: CommonStyle.fontFamily
                        font.pixelSize: CommonStyle.fontSize
                        color: CommonStyle.text
                        text: panel.textOf(row.value)
                        implicitHeight: Math.max(3 * CommonStyle.rowHeight, contentHeight + 12)
                        background: Rectangle { color: CommonStyle.field; border.color: activeFocus ? CommonStyle.accent : CommonStyle.border; radius: CommonStyle.radius }
                        onEditingFinished: if (text !== panel.textOf(row.value)) row.committed(text)
                    }
                }
                Component {
                    id: closedChoices
                    SComboBox {
                        objectName: "metadataChoice"
                        model: row.item.enumValues
                        currentIndex: row.item.enumValues.indexOf(panel.textOf(row.value))
                        onActivated: row.committed(row.item.enumValues[index])
                    }
                }
                Component {
                    id: openChoices
                    SComboBox {
                        objectName: "metadataOpenChoice"
                        editable: true
                        model: row.item.enumValues
                        editText: panel.textOf(row.value)
                        onActivated: row.committed(row.item.enumValues[index])
                        onAccepted: row.committed(editText)
                    }
                }
                Component {
                    id: colorEntry
                    ColorField {
                        objectName: "metadataColor"
                        labelWidth: 0
                        value: row.value ? row.value : Qt.rgba(0, 0, 0, 1)
                        onCommitted: row.committed(value)
                    }
                }
                Component {
                    id: stars
                    Row {
                        objectName: "metadataStars"
                        height: CommonStyle.controlHeight
                        spacing: 2
                        Repeater {
                            model: 5
                            SToolButton {
                                objectName: "star" + (index + 1)
                                glyph: index < Number(row.value) ? "\u2605" : "\u2606"
                                // A click on the current rating clears it.
                                onClicked: row.committed(Number(row.value) === index + 1 ? 0 : index + 1)
                            }
                        }
                    }
                }
            }
        }
    }
}
