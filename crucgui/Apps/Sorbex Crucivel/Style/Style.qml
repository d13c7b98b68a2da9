// The program's sizes: window, bars, panels and the material library.
pragma Singleton
import QtQuick 2.13
import CommonStyle 1.0

QtObject {
    readonly property int windowWidth: 1600
    readonly property int windowHeight: 900
    readonly property int windowMinimumWidth: 1024
    readonly property int windowMinimumHeight: 640

    readonly property int topBarHeight: 36
    readonly property int buttonBarWidth: 40
    readonly property int buttonBarButtonSize: 34
    readonly property int leftPanelWidth: 320
    readonly property int rightPanelWidth: 340

    readonly property int materialLibraryHeight: 150
    readonly property int materialLibraryMinimumHeight: 90
    // The library at the bottom never takes more than this share of the
    // window's height.
    readonly property real materialLibraryMaximumHeightRatio: 0.4

    readonly property int spacing: CommonStyle.spacing
    readonly property int margin: CommonStyle.margin
    readonly property int thumbnailSize: CommonStyle.thumbnailSize
    readonly property int smallThumbnailSize: 72
}
