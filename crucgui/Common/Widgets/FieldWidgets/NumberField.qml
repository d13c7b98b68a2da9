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

    // The text the last edit ended with: the focus Return gives up ends that
    // edit a second time.
    property string endedText: ""

    function format(value) { return integer ? Math.round(value).toString() : Number(value).toFixed(decimals) }
    function commitText() {
        if (endedText !== "" && text === endedText)
            return
        endedText = text
        const parsed = Number(text)
        if (text.trim() === "" || isNaN(parsed)) {
            text = format(number)
            return
        }
        const clamped = Math.min(maxValue, Math.max(minValue, integer ? Math.round(parsed) : parsed))
        text = format(clamped)
        endedText = text
        if (clamped !== number)
            committed(clamped)
    }

    implicitWidth: 64
    horizontalAlignment: TextInput.AlignRight
    text: format(number)
    onNumberChanged: if (!activeFocus) text = format(number)
    onEditingFinished: commitText()
    onTextEdited: endedText = ""
    // Return ends the edit and hands the keyboard back: a field that kept
    // it took the window's Undo and Redo for its own text.
    onAccepted: focus = false
}
