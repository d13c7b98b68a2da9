// A pannable area holding the nodes of a graph.
import QtQuick 2.12

Flickable {
    id: view
    default property alias nodes: container.data
    property alias container: container
    clip: true
    contentWidth: container.childrenRect.width
    contentHeight: container.childrenRect.height

    Item {
        id: container
    }
}
