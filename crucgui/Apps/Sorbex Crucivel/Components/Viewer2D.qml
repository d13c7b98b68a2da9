// The 2D view of the current material: one channel at a time in the texture
// viewer, picked among the outputs, with texture repeat on or off.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQml.Models 2.15
import TextureTools 1.0
import Utils 1.0
import "../../../TextureViewing"

Rectangle {
    id: viewer

    // The channel views of the material (a list model whose rows carry a
    // surface view as `modelData`).
    property var outputs: null
    property alias textureRepeat: textureViewer.repeat
    // The usage of the channel shown; the first channel when none is chosen
    // or the chosen one is gone.
    property string channel: ""
    // Bumped as the views' entries come and go: a model reset with as many
    // rows as before changes no count, yet replaces (and deletes) every view.
    property int viewsRevision: 0
    // The channels in the order of the other channel lists, by usage:
    // their views, resolved names and the labels the box shows.
    readonly property var channelViews: {
        viewsRevision;
        var shown = [];
        for (var i = 0; i < views.count; ++i) {
            var entry = views.objectAt(i);
            if (entry && entry.view)
                shown.push(entry.view);
        }
        return shown.sort(function (a, b) {
            if (a.usageDisplayRank !== b.usageDisplayRank)
                return a.usageDisplayRank - b.usageDisplayRank;
            return a.resolvedUsage < b.resolvedUsage ? -1 : a.resolvedUsage > b.resolvedUsage ? 1 : 0;
        });
    }
    readonly property var channelNames: channelViews.map(function (view) { return view.resolvedUsage; })
    readonly property var channelLabels: channelViews.map(function (view) { return view.usageDisplayName; })
    readonly property int shownIndex: Math.max(0, channelNames.indexOf(channel))
    readonly property var shownView: shownIndex < channelViews.length ? channelViews[shownIndex] : null
    readonly property alias textureViewer: textureViewer
    // The texture tool that edits the shown channel (drawn over it, made
    // from this component), none while the user has chosen no tool.
    property Component textureTool: null
    // What the tool edits (a view of the layer's parameters).
    property var textureToolData: null
    readonly property alias textureToolItem: textureToolLoader.item
    readonly property var textureToolComponents: ({ "clonePatch": clonePatchTool, "transform": transformTool })

    color: "#1e1e1e"

    function clearTextureTool() {
        textureTool = null;
        textureToolData = null;
    }
    // One of the tools of textureToolComponents over the shown channel.
    function showTextureTool(kind, toolData) {
        textureTool = null;
        textureToolData = toolData;
        textureTool = textureToolComponents[kind] || null;
    }

    Component {
        id: clonePatchTool
        ClonePatchTextureTool {}
    }
    Component {
        id: transformTool
        TransformTextureTool {
            debugControls: DebugUtils.isDebugBuild()
        }
    }

    function toggleRepeat() {
        textureViewer.repeat = !textureViewer.repeat;
    }

    Instantiator {
        id: views
        model: viewer.outputs
        onObjectAdded: viewer.viewsRevision++
        onObjectRemoved: viewer.viewsRevision++
        delegate: QtObject {
            readonly property var view: modelData
        }
    }

    TextureViewer2D {
        id: textureViewer
        objectName: "textureViewer2D"
        anchors.fill: parent
        // Keys come through the main window's root item.
        focus: false
        visible: viewer.shownView !== null
        surfaceView: viewer.shownView
    }

    Loader {
        id: textureToolLoader
        objectName: "textureToolLoader"
        anchors.fill: textureViewer
        active: viewer.textureTool !== null
        sourceComponent: viewer.textureTool
        onLoaded: {
            if ("toolData" in item)
                item.toolData = Qt.binding(function() { return viewer.textureToolData; });
            if ("textureViewer" in item)
                item.textureViewer = textureViewer;
        }
    }

    ComboBox {
        objectName: "viewer2DChannel"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 8
        width: 200
        visible: viewer.channelNames.length > 0
        model: viewer.channelLabels
        currentIndex: viewer.shownIndex
        // A new model puts the box back on its first entry: a save resets
        // the stack's outputs while the view goes on showing the same channel.
        onModelChanged: currentIndex = Qt.binding(function () { return viewer.shownIndex; })
        onActivated: viewer.channel = viewer.channelNames[index]
    }

    Label {
        anchors.centerIn: parent
        visible: viewer.shownView === null
        color: "#9a9a9a"
        text: qsTr("No channel to show")
    }
}
