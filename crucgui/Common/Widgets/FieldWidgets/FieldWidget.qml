// The editor of one parameter by its widget type: 0 none (a number entry),
// 1 slider, 2 angle, 3 colour, 4 toggle, 5 combo box, 6 image.
import QtQuick 2.13

Loader {
    id: loader

    property int widgetType: 0
    property string label: ""
    property var value
    property var minValue
    property var maxValue
    property bool integer: false
    property var choices: []

    signal previewed(var value)
    signal committed(var value)
    signal browseRequested()

    function componentFor(type) {
        switch (type) {
        case 2: return angle
        case 3: return color
        case 4: return toggle
        case 5: return combo
        case 6: return image
        case 1: return slider
        default: return number
        }
    }
    sourceComponent: componentFor(widgetType)

    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onPreviewed(value) { loader.previewed(value) }
        function onCommitted(value) { loader.committed(value) }
        function onBrowseRequested() { loader.browseRequested() }
    }

    Component {
        id: slider
        SliderField {
            width: loader.width
            label: loader.label
            value: loader.value
            integer: loader.integer
            minValue: loader.minValue !== undefined ? Number(Array.isArray(loader.minValue) ? loader.minValue[0] : loader.minValue) : 0
            maxValue: loader.maxValue !== undefined ? Number(Array.isArray(loader.maxValue) ? loader.maxValue[0] : loader.maxValue) : 1
        }
    }
    Component {
        id: number
        FieldRow {
            id: numberRow
            width: loader.width
            label: loader.label
            value: loader.value
            NumberField {
                objectName: "fieldEntry0"
                width: parent.width
                integer: loader.integer
                minValue: loader.minValue !== undefined ? Number(loader.minValue) : -1e9
                maxValue: loader.maxValue !== undefined ? Number(loader.maxValue) : 1e9
                number: Number(numberRow.value)
                onCommitted: numberRow.committed(number)
            }
        }
    }
    Component {
        id: angle
        AngleField {
            width: loader.width
            label: loader.label
            value: loader.value
            minValue: loader.minValue !== undefined ? Number(loader.minValue) : 0
            maxValue: loader.maxValue !== undefined ? Number(loader.maxValue) : 360
        }
    }
    Component { id: color; ColorField { width: loader.width; label: loader.label; value: loader.value } }
    Component { id: toggle; ToggleField { width: loader.width; label: loader.label; value: loader.value } }
    Component { id: combo; ComboField { width: loader.width; label: loader.label; value: loader.value; choices: loader.choices } }
    Component { id: image; ImageField { width: loader.width; label: loader.label; value: loader.value } }
}
