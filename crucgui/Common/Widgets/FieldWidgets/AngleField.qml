// An angle: a dial that shows it, a slider over the parameter's range and
// an entry in degrees.
import QtQuick 2.13
import CommonStyle 1.0
import Widgets 1.0

FieldRow {
    id: row

    property real minValue: 0
    property real maxValue: 360
    // The entry shows degrees: 360 when the value counts full turns.
    property real degreesPerUnit: 1
    readonly property real turn: maxValue > minValue ? (Number(value) - minValue) / (maxValue - minValue) : 0

    Row {
        width: parent.width
        spacing: CommonStyle.spacing
        Rectangle {
            objectName: "angleDial"
            width: CommonStyle.controlHeight
            height: width
            radius: width / 2
            color: CommonStyle.field
            border.color: CommonStyle.border
            // The needle turns about its lower end, the dial's centre (named:
            // inside the rotation `parent` would be the row's own parent).
            Rectangle {
                id: needle
                objectName: "angleNeedle"
                width: 2
                height: parent.height / 2 - 2
                x: parent.width / 2 - 1
                y: 2
                color: CommonStyle.accent
                transform: Rotation { origin.x: 1; origin.y: needle.height; angle: row.turn * 360 }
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
            objectName: "fieldEntry0"
            width: 64
            decimals: 1
            minValue: row.minValue * row.degreesPerUnit
            maxValue: row.maxValue * row.degreesPerUnit
            number: Number(row.value) * row.degreesPerUnit
            onCommitted: row.committed(number / row.degreesPerUnit)
        }
    }
}
