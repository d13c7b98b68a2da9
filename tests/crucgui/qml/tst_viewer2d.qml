// The 2D view's channels follow the views it is given, also when a new set
// of as many views replaces (and deletes) the one it showed; its box shows
// their labels in the order of the other channel lists, and names the channel
// shown whatever set of views replaced the last.
import QtQuick 2.13
import QtTest 1.13
import Components 1.0

Item {
    id: root
    width: 400
    height: 300

    Viewer2D { id: viewer; anchors.fill: parent }

    Component {
        id: channelView
        QtObject {
            property string resolvedUsage
            // As the surface views give them for these usages.
            readonly property string usageDisplayName: ({ "baseColor": "Base Color", "normal": "Normal",
                                                          "roughness": "Roughness", "height": "Height",
                                                          "opacity": "Opacity", "scan1": "Scan 1",
                                                          "ambientOcclusion": "Ambient Occlusion" })[resolvedUsage]
            readonly property var ranks: ({ "baseColor": 0, "normal": 2, "roughness": 3, "height": 7 })
            readonly property int usageDisplayRank: resolvedUsage in ranks ? ranks[resolvedUsage] : 65535
            readonly property int textureName: 0
            readonly property bool isGrayScale: false
        }
    }

    TestCase {
        name: "Viewer2D"
        when: windowShown

        function findChild(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findChild(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function views(usages) {
            return usages.map(function (usage) { return channelView.createObject(root, { resolvedUsage: usage }) })
        }

        function test_aNewSetOfAsManyViewsIsShownInPlaceOfTheDeletedOne() {
            const first = views(["baseColor", "normal"])
            viewer.outputs = first
            viewer.channel = "normal"
            compare(viewer.channelNames, ["baseColor", "normal"])
            compare(viewer.shownView, first[1])

            const second = views(["baseColor", "normal"])
            viewer.outputs = second
            first.forEach(function (view) { view.destroy() })
            tryVerify(function () { return viewer.shownView === second[1] }, 5000,
                      "the view shows " + viewer.shownView)
            compare(viewer.channelNames, ["baseColor", "normal"])

            // The same number of views under other usages: the names follow.
            const third = views(["height", "roughness"])
            viewer.outputs = third
            second.forEach(function (view) { view.destroy() })
            tryCompare(viewer, "channelNames", ["roughness", "height"])
            compare(viewer.shownView, third[1])
            viewer.outputs = null
            third.forEach(function (view) { view.destroy() })
        }

        function test_theBoxShowsLabelsInTheChannelListsOrder() {
            // In the order a photograph's stack renders them.
            const shown = views(["scan1", "opacity", "baseColor", "ambientOcclusion", "height", "normal", "roughness"])
            viewer.channel = ""
            viewer.outputs = shown
            const labels = ["Base Color", "Normal", "Roughness", "Height", "Ambient Occlusion", "Opacity", "Scan 1"]
            compare(viewer.channelLabels, labels)
            const box = findChild(viewer, "viewer2DChannel")
            compare(box.count, labels.length)
            for (let i = 0; i < labels.length; ++i)
                compare(box.textAt(i), labels[i])
            compare(box.displayText, "Base Color")
            compare(viewer.shownView, shown[2])
            // Choosing a label shows its channel.
            box.activated(6)
            compare(viewer.channel, "scan1")
            compare(viewer.shownView, shown[0])
            compare(box.displayText, "Scan 1")
            viewer.outputs = null
            shown.forEach(function (view) { view.destroy() })
        }

        function test_theBoxNamesTheShownChannelAfterANewSetOfViews() {
            // A save resets the stack's outputs: a new set of the same views.
            const first = views(["baseColor", "normal", "roughness"])
            viewer.outputs = first
            const box = findChild(viewer, "viewer2DChannel")
            box.activated(2)
            compare(viewer.channel, "roughness")
            compare(box.displayText, "Roughness")

            const second = views(["baseColor", "normal", "roughness"])
            viewer.outputs = second
            first.forEach(function (view) { view.destroy() })
            tryVerify(function () { return viewer.shownView === second[2] }, 5000,
                      "the view shows " + viewer.shownView)
            compare(box.currentIndex, 2)
            compare(box.displayText, "Roughness")
            viewer.outputs = null
            second.forEach(function (view) { view.destroy() })
        }
    }
}
