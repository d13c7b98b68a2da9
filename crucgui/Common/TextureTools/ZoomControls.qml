// Zoom in, zoom out and fit buttons of a texture view.
import QtQuick 2.13
import Widgets 1.0

Row {
    signal zoomIn()
    signal zoomOut()
    signal fit()

    spacing: 2
    SToolButton { objectName: "zoomOutButton"; glyph: "\u2212"; toolTipText: qsTr("Zoom out"); onClicked: parent.zoomOut() }
    SToolButton { objectName: "fitButton"; glyph: "\u25a2"; toolTipText: qsTr("Fit"); onClicked: parent.fit() }
    SToolButton { objectName: "zoomInButton"; glyph: "+"; toolTipText: qsTr("Zoom in"); onClicked: parent.zoomIn() }
}
