// A colour of three or four components in 0..1: a swatch and a slider per
// component.
import QtQuick 2.13
import CommonStyle 1.0
import Widgets 1.0

FieldRow {
    id: row

    readonly property int components: value && value.length !== undefined ? value.length : 3
    readonly property var names: ["R", "G", "B", "A"]

    function withComponent(index, number) {
        const copy = []
        for (let i = 0; i < components; ++i)
            copy.push(i === index ? number : Number(value[i]))
        return copy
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
            color: row.value ? Qt.rgba(row.value[0], row.value[1], row.value[2], 1) : "black"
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
                    value: Number(row.value[index])
                    onPreviewed: row.previewed(row.withComponent(index, value))
                    onCommitted: row.committed(row.withComponent(index, value))
                }
            }
        }
    }
}
