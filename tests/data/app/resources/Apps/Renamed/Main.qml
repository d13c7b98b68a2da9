// A main document whose window has another name than the host expects.
import QtQuick 2.13
import QtQuick.Window 2.13

Window {
    objectName: "otherWindow"
    visible: true
    width: 100
    height: 100
}
