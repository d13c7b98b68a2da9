// The 2D view's channels follow the views it is given, also when a new set
// of as many views replaces (and deletes) the one it showed.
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
            readonly property int textureName: 0
            readonly property bool isGrayScale: false
        }
    }

    TestCase {
        name: "Viewer2D"
        when: windowShown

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
            tryCompare(viewer, "channelNames", ["height", "roughness"])
            compare(viewer.shownView, third[0])
            viewer.outputs = null
            third.forEach(function (view) { view.destroy() })
        }
    }
}
