// Text in the style's font and colour.
import QtQuick 2.13
import CommonStyle 1.0

Text {
    textFormat: Text.PlainText
    property bool dim: false

    color: !enabled ? CommonStyle.textDisabled : dim ? CommonStyle.textDim : CommonStyle.text
    font.family: CommonStyle.fontFamily
    font.pixelSize: CommonStyle.fontSize
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
}
