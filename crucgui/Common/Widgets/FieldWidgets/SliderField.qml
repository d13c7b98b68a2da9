// A float or integer parameter of one to four components: a slider and a
// number entry per component.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0
import Widgets 1.0

FieldRow {
    id: row

    property real minValue: 0
    property real maxValue: 1
    property bool integer: false
    // The value is a number for one component, an array otherwise.
    readonly property int components: Array.isArray(value) ? value.length : (value && value.length !== undefined ? value.length : 1)

    function componentOf(index) {
        return components === 1 ? Number(value) : Number(value[index])
    }
    function withComponent(index, number) {
        if (components === 1)
            return number
        const copy = []
        for (let i = 0; i < components; ++i)
            copy.push(i === index ? number : Number(value[i]))
        return copy
    }

    Column {
        width: parent.width
        spacing: 2
        Repeater {
            model: row.components
            Row {
                width: parent.width
                spacing: CommonStyle.spacing
                SSlider {
                    objectName: "fieldSlider" + index
                    width: parent.width - entry.width - parent.spacing
                    from: row.minValue
                    to: row.maxValue
                    stepSize: row.integer ? 1 : 0
                    snapMode: row.integer ? Slider.SnapAlways : Slider.NoSnap
                    value: row.componentOf(index)
                    onPreviewed: row.previewed(row.withComponent(index, value))
                    onCommitted: row.committed(row.withComponent(index, value))
                }
                NumberField {
                    id: entry
                    objectName: "fieldEntry" + index
                    width: 64
                    integer: row.integer
                    minValue: row.minValue
                    maxValue: row.maxValue
                    number: row.componentOf(index)
                    onCommitted: row.committed(row.withComponent(index, number))
                }
            }
        }
    }
}
