// One node of a graph, drawn with a style (the default node style when none).
import QtQuick 2.12

Rectangle {
    id: node
    property var style: defaultNodeStyle
    property string label: ""
    width: 120
    height: 48
    color: style ? style.backColor : "white"
    border.color: style ? style.borderColor : "black"
    border.width: style ? style.borderWidth : 1
    radius: style ? style.backRadius : 4

    Text {
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: node.label
    }
}
