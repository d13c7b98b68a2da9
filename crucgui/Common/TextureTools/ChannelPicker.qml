// Picks the channel a texture view shows among `channels` (names).
import QtQuick 2.13
import Widgets 1.0

SComboBox {
    property var channels: []
    readonly property string channel: currentIndex >= 0 && currentIndex < channels.length ? channels[currentIndex] : ""

    model: channels
}
