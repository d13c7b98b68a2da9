import QtQuick 2.15
import Sorbex 1.0

Item {
    SorbexViewportQt3D {
        objectName: "viewport"
        anchors.fill: parent
        axisVisible: false
        // Pictures compared with references and with each other: drawn as the
        // settings ask whatever the machine's load (the budget's own cases
        // give it back its 150 ms).
        frameBudgetMilliseconds: 3600000
        canReceiveInputs: true
        // The frame count seen when the display became ready.
        property int readyAtFrame: -1
        onIsDisplayReadyChanged: if (isDisplayReady && readyAtFrame < 0) readyAtFrame = renderedFrames
    }
}
