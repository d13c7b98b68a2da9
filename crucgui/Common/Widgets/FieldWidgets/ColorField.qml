// A colour of three or four components in 0..1: a swatch and a slider per
// component.
import QtQuick 2.13
import CommonStyle 1.0
import Widgets 1.0
import Utils 1.0

FieldRow {
    id: row

    readonly property var numbers: {
        const list = Utils.toComponents(value)
        while (list.length < 3)
            list.push(0)
        return list
    }
    readonly property int components: numbers.length
    readonly property var names: ["R", "G", "B", "A"]

    function withComponent(index, number) {
        const copy = numbers.slice()
        copy[index] = number
        return Utils.fromComponents(value, copy)
    }

    Column {
        width: parent.width
        spacing: 2
        Rectangle {
            objectName: "colorSwatch"
            width: parent.width
            height: CommonStyle.controlHeight - 6
            radius: CommonStyle.radius
            border.color: CommonStyle.border
            color: Qt.rgba(row.numbers[0], row.numbers[1], row.numbers[2], 1)
        }
        Repeater {
            model: row.components
            Row {
                width: parent.width
                spacing: CommonStyle.spacing
                SText { width: 12; text: row.names[index]; dim: true; height: CommonStyle.controlHeight }
                SSlider {
                    objectName: "fieldSlider" + index
                    width: parent.width - 12 - parent.spacing
                    from: 0
                    to: 1
                    value: row.numbers[index]
                    onPreviewed: row.previewed(row.withComponent(index, value))
                    onCommitted: row.committed(row.withComponent(index, value))
                }
            }
        }
    }
}
