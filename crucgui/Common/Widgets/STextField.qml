// A one-line text entry.
import QtQuick 2.13
import QtQuick.Controls 2.13
import CommonStyle 1.0
import Widgets.Styles 1.0

TextField {
    id: control

    font.family: CommonStyle.fontFamily
    font.pixelSize: CommonStyle.fontSize
    color: enabled ? CommonStyle.text : CommonStyle.textDisabled
    placeholderTextColor: CommonStyle.textDisabled
    selectionColor: CommonStyle.selection
    selectedTextColor: CommonStyle.accentText
    selectByMouse: true
    leftPadding: 6
    rightPadding: 6
    verticalAlignment: TextInput.AlignVCenter

    background: FieldBackground { focused: control.activeFocus }
}
