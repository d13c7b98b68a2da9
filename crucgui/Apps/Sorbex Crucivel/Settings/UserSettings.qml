// The user settings of the whole program; `loaded` turns true once they have
// been read from disk.
pragma Singleton
import QtQuick 2.13
import QQCrucivel 1.0

QQUserSettings {
    property bool loaded: false

    onLoadingFinished: loaded = true
    Component.onCompleted: loadFromDiskAsync()
}
