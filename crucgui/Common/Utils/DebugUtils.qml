// The diagnostic state of the native services for the debug window, the
// debug menu and the debug-only controls, with the interface's own debug
// switches.
pragma Singleton
import QtQuick 2.13
import QQCrucivel 1.0

QQDebugUtils {
    // The debug window and the 3D view's frame rate are shown.
    property bool showDebug: false
    property string userRealCountryCode: "null"
}
