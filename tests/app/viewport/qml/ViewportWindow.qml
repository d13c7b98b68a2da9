import QtQuick 2.15
import Sorbex 1.0

Item {
    SorbexViewportQt3D {
        objectName: "viewport"
        anchors.fill: parent
        axisVisible: false
        canReceiveInputs: true
        // The frame count seen when the display became ready.
        property int readyAtFrame: -1
        onIsDisplayReadyChanged: if (isDisplayReady && readyAtFrame < 0) readyAtFrame = renderedFrames
    }
}
