// The program's one dark theme: the shared colours and its own.
pragma Singleton
import QtQuick 2.13
import CommonStyle 1.0

QtObject {
    readonly property color background: CommonStyle.background
    readonly property color panel: CommonStyle.panel
    readonly property color raised: CommonStyle.raised
    readonly property color border: CommonStyle.border
    readonly property color text: CommonStyle.text
    readonly property color textDim: CommonStyle.textDim
    readonly property color accent: CommonStyle.accent
    readonly property color selection: CommonStyle.selection
    readonly property color warning: CommonStyle.warning
    readonly property color error: CommonStyle.error
    readonly property color success: CommonStyle.success
    readonly property color dimmer: CommonStyle.dimmer

    readonly property color toolbar: "#18191b"
    readonly property color viewportBackground: "#2a2c30"
    readonly property color dropHighlight: "#403d8fe0"
    readonly property color stickySeparator: "#5a5f66"
}
