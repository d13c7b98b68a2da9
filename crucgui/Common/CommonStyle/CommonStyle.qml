// The one dark look of the shared widgets: colours, sizes and the bundled
// fonts. Application styles build on it.
pragma Singleton
import QtQuick 2.13

QtObject {
    id: style

    // Surfaces, from the deepest to the most raised.
    readonly property color background: "#1e1f22"
    readonly property color panel: "#26282c"
    readonly property color raised: "#303338"
    readonly property color field: "#1a1b1e"
    readonly property color hover: "#3a3e45"
    readonly property color pressed: "#454a52"
    readonly property color border: "#43474e"
    readonly property color separator: "#383b40"

    readonly property color text: "#e3e5e8"
    readonly property color textDim: "#9aa0a8"
    readonly property color textDisabled: "#5f646b"
    readonly property color accent: "#3d8fe0"
    readonly property color accentText: "#ffffff"
    readonly property color selection: "#2d5f93"
    readonly property color warning: "#e0a33d"
    readonly property color error: "#e0533d"
    readonly property color success: "#4fb36b"
    readonly property color dimmer: "#a0000000"

    // Metrics.
    readonly property int spacing: 6
    readonly property int margin: 8
    readonly property int radius: 3
    readonly property int controlHeight: 26
    readonly property int rowHeight: 24
    readonly property int headerHeight: 30
    readonly property int iconSize: 16
    readonly property int thumbnailSize: 96
    readonly property int scrollBarWidth: 8

    // Fonts: the bundled families, loaded once.
    readonly property string fontFamily: sans.status === FontLoader.Ready ? sans.name : "DejaVu Sans"
    readonly property string monoFamily: mono.status === FontLoader.Ready ? mono.name : "DejaVu Sans Mono"
    readonly property int fontSizeSmall: 10
    readonly property int fontSize: 11
    readonly property int fontSizeTitle: 12
    readonly property int fontSizeHeading: 16

    readonly property FontLoader sans: FontLoader { source: "qrc:/crucgui/Common/CommonStyle/fonts/DejaVuSans.ttf" }
    readonly property FontLoader sansBold: FontLoader { source: "qrc:/crucgui/Common/CommonStyle/fonts/DejaVuSans-Bold.ttf" }
    readonly property FontLoader mono: FontLoader { source: "qrc:/crucgui/Common/CommonStyle/fonts/DejaVuSansMono.ttf" }
}
