// One asset of a list: its thumbnail, once the asset has one, with its name
// below. It can be dragged out with its reference under `dragKey`. A shown
// material, stack, tree or image without a thumbnail asks the thumbnail generator of
// its window for one (a window without a generator is asked nothing), and
// withdraws the request once hidden or gone.
import QtQuick 2.13
import QtQuick.Controls 2.13
import QtQuick.Window 2.13
import QQCrucivel 1.0
import CommonStyle 1.0
import Widgets 1.0

Item {
    id: thumbnail

    property var assetRef: null
    property string name: ""
    property bool selected: false
    property bool valid: true
    property string dragKey: ""
    property int imageSize: CommonStyle.thumbnailSize

    signal clicked(var mouse)
    signal doubleClicked()
    signal contextMenuRequested(real x, real y)

    QQAssetInfo { id: info; assetRef: thumbnail.assetRef }

    readonly property var generator: Window.window && Window.window.thumbnailGenerator
                                     ? Window.window.thumbnailGenerator : null
    readonly property bool needsThumbnail: generator !== null && info.assetRef !== null && !info.hasThumbnail
                                           && visible && (info.type === QQAssetInfo.SORBEX_MATERIAL
                                                          || info.type === QQAssetInfo.STACK
                                                          || info.type === QQAssetInfo.TREE
                                                          || info.type === QQAssetInfo.IMAGE)
    // The request made, withdrawn with the same reference and generator.
    property var askedRef: null
    property var askedGenerator: null

    function withdrawRequest() {
        if (askedGenerator && askedRef)
            askedGenerator.forgetIAskedAnything(askedRef)
        askedRef = null
        askedGenerator = null
    }
    function updateRequest() {
        if (askedRef && (!needsThumbnail || askedRef !== info.assetRef || askedGenerator !== generator))
            withdrawRequest()
        if (needsThumbnail && !askedRef) {
            askedRef = info.assetRef
            askedGenerator = generator
            generator.queueRendering(askedRef)
        }
    }
    onNeedsThumbnailChanged: updateRequest()
    Connections {
        target: info
        function onAssetRefChanged() { thumbnail.updateRequest() }
    }
    Component.onCompleted: updateRequest()
    Component.onDestruction: withdrawRequest()

    implicitWidth: imageSize + 8
    implicitHeight: imageSize + CommonStyle.rowHeight + 8

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: CommonStyle.radius
        color: thumbnail.selected ? CommonStyle.selection : area.containsMouse ? CommonStyle.hover : "transparent"
        border.color: thumbnail.selected ? CommonStyle.accent : "transparent"
    }
    Rectangle {
        id: imageFrame
        x: 4
        y: 4
        width: thumbnail.imageSize
        height: thumbnail.imageSize
        color: CommonStyle.field
        Image {
            id: image
            anchors.fill: parent
            source: info.hasThumbnail ? info.thumbnailUrl : ""
            sourceSize.width: thumbnail.imageSize
            sourceSize.height: thumbnail.imageSize
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: false
            opacity: thumbnail.valid ? 1.0 : 0.4
        }
        SText {
            anchors.centerIn: parent
            visible: image.status !== Image.Ready
            text: thumbnail.name.length > 0 ? thumbnail.name.charAt(0).toUpperCase() : "?"
            font.pixelSize: CommonStyle.fontSizeHeading * 2
            dim: true
        }
    }
    SText {
        id: nameLabel
        objectName: "assetName"
        anchors.top: imageFrame.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 4
        height: CommonStyle.rowHeight
        horizontalAlignment: Text.AlignHCenter
        text: thumbnail.name
        font.pixelSize: CommonStyle.fontSizeSmall
        // A name wider than its cell goes on to a second line, the two in
        // the row's height, as LAYERS shows it: most names of two or three
        // words ("Normal to Height") were cut after their first.
        wrapMode: Text.Wrap
        maximumLineCount: 2
        lineHeightMode: Text.FixedHeight
        lineHeight: Math.floor(CommonStyle.rowHeight / 2)
    }
    // A name longer than its two lines ("Yard crate three - color_extraction")
    // is read whole in a tooltip while the pointer rests on the cell.
    ToolTip.text: name
    ToolTip.visible: area.containsMouse && !area.dragging && nameLabel.truncated
    ToolTip.delay: 500

    // The drag is this area's own: it starts on the first move past the
    // system's drag distance and a release past it always drops, however
    // few moves the window was told of between the press and the release
    // (a window behind on its input gets them merged into one). A drag
    // begun here is kept from the grid, which would otherwise scroll.
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        preventStealing: thumbnail.dragKey !== ""
        property point pressPoint: Qt.point(0, 0)
        property bool dragging: false
        property bool dragged: false
        function follow(event) {
            if (thumbnail.dragKey === "" || !(pressedButtons & Qt.LeftButton || event.button === Qt.LeftButton))
                return
            const dx = event.x - pressPoint.x, dy = event.y - pressPoint.y
            dragProxy.x = dx
            dragProxy.y = dy
            if (!dragging && Math.max(Math.abs(dx), Math.abs(dy)) >= Qt.styleHints.startDragDistance) {
                dragging = true
                dragged = true
            }
        }
        function endDrag() {
            dragging = false
            dragProxy.x = 0
            dragProxy.y = 0
        }
        onPressed: {
            pressPoint = Qt.point(mouse.x, mouse.y)
            dragged = false
        }
        onPositionChanged: if (pressed) follow(mouse)
        onReleased: {
            follow(mouse)
            if (dragging)
                dragProxy.Drag.drop()
            endDrag()
        }
        onCanceled: endDrag()
        onClicked: {
            if (dragged)
                return
            if (mouse.button === Qt.RightButton)
                thumbnail.contextMenuRequested(mouse.x, mouse.y)
            else
                thumbnail.clicked(mouse)
        }
        onDoubleClicked: thumbnail.doubleClicked()
    }
    Item {
        id: dragProxy
        width: thumbnail.width
        height: thumbnail.height
        Drag.active: area.dragging
        Drag.keys: [thumbnail.dragKey]
        Drag.source: thumbnail
        // The drop lands under the pointer.
        Drag.hotSpot.x: area.pressPoint.x
        Drag.hotSpot.y: area.pressPoint.y
        Drag.mimeData: { "text/plain": thumbnail.name }
    }
}
