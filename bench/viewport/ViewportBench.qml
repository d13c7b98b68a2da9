import QtQuick 2.15
import Sorbex 1.0

Item {
    SorbexViewportQt3D {
        objectName: "viewport"
        anchors.fill: parent
        axisVisible: false
        msaaSamples: 2
    }
}
