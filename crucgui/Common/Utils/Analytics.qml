// The user interface's usage events, handed to the statistics front, which
// sends (and logs) one only while the user allows statistics and a
// statistics address is set.
pragma Singleton
import QtQuick 2.13
import QQCrucivel 1.0

QQAnalytics {
    function eventPush(category, action, label, value) {
        const text = label === undefined || label === null ? "" : String(label)
        trackEvent(category, action, text, value === undefined ? 0 : value)
    }
}
