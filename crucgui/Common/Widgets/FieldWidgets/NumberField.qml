// A number typed in; committed once when the edit ends (Return or focus
// lost).
import QtQuick 2.13
import CommonStyle 1.0
import Widgets 1.0

STextField {
    id: field

    property real number: 0
    property bool integer: false
    property int decimals: 3
    property real minValue: -1e9
    property real maxValue: 1e9

    signal committed(real number)

    function format(value) { return integer ? Math.round(value).toString() : Number(value).toFixed(decimals) }
    function commitText() {
        const parsed = Number(text)
        if (text.trim() === "" || isNaN(parsed)) {
            text = format(number)
            return
        }
        const clamped = Math.min(maxValue, Math.max(minValue, integer ? Math.round(parsed) : parsed))
        text = format(clamped)
        if (clamped !== number)
            committed(clamped)
    }

    implicitWidth: 64
    horizontalAlignment: TextInput.AlignRight
    text: format(number)
    onNumberChanged: if (!activeFocus) text = format(number)
    onEditingFinished: commitText()
}
