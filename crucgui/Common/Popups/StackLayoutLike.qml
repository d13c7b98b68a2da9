// Shows one of its children, `current`, at a time.
import QtQuick 2.13

Item {
    id: stack

    property int current: 0

    implicitHeight: {
        let height = 0
        for (let i = 0; i < children.length; ++i)
            height = Math.max(height, children[i].implicitHeight)
        return height
    }
    onChildrenChanged: update()
    onCurrentChanged: update()
    Component.onCompleted: update()

    function update() {
        for (let i = 0; i < children.length; ++i) {
            children[i].visible = i === current
            children[i].width = Qt.binding(function () { return stack.width })
        }
    }
}
