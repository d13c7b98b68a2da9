// The user interface's usage events: each is logged, then handed to the
// statistics front, which sends it only while the user allows statistics.
pragma Singleton
import QtQuick 2.13
import QQCrucivel 1.0

QQAnalytics {
    function eventPush(category, action, label, value) {
        const text = label === undefined || label === null ? "" : String(label)
        console.info("Sending event (" + category + ", " + action + ", " + text + ")")
        trackEvent(category, action, text, value === undefined ? 0 : value)
    }
}
