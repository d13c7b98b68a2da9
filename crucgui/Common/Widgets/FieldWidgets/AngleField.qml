// An angle: a slider over the parameter's range and a dial that shows it.
import QtQuick 2.13
import CommonStyle 1.0
import Widgets 1.0

FieldRow {
    id: row

    property real minValue: 0
    property real maxValue: 360
    readonly property real turn: maxValue > minValue ? (Number(value) - minValue) / (maxValue - minValue) : 0

    Row {
        width: parent.width
        spacing: CommonStyle.spacing
        Rectangle {
            width: CommonStyle.controlHeight
            height: width
            radius: width / 2
            color: CommonStyle.field
            border.color: CommonStyle.border
            Rectangle {
                width: 2
                height: parent.height / 2 - 2
                x: parent.width / 2 - 1
                y: 2
                color: CommonStyle.accent
                transform: Rotation { origin.x: 1; origin.y: parent.height / 2 - 2; angle: row.turn * 360 }
            }
        }
        SSlider {
            objectName: "fieldSlider0"
            width: parent.width - CommonStyle.controlHeight - entry.width - 2 * parent.spacing
            from: row.minValue
            to: row.maxValue
            value: Number(row.value)
            onPreviewed: row.previewed(value)
            onCommitted: row.committed(value)
        }
        NumberField {
            id: entry
            width: 64
            decimals: 1
            minValue: row.minValue
            maxValue: row.maxValue
            number: Number(row.value)
            onCommitted: row.committed(number)
        }
    }
}
