// The program's fonts: the bundled families and the sizes of its texts.
pragma Singleton
import QtQuick 2.13
import CommonStyle 1.0

QtObject {
    readonly property string family: CommonStyle.fontFamily
    readonly property string monoFamily: CommonStyle.monoFamily
    readonly property int small: CommonStyle.fontSizeSmall
    readonly property int normal: CommonStyle.fontSize
    readonly property int title: CommonStyle.fontSizeTitle
    readonly property int heading: CommonStyle.fontSizeHeading
    readonly property int display: 24
}
