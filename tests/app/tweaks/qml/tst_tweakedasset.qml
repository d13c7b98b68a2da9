import QtQuick 2.0
import QtQuick.Controls 2.5
import QtTest 1.0
import QQCrucivel 1.0

Item {
    id: root
    width: 400
    height: 200

    QQTweakedRenderableAsset {
        id: tweaked
        undoStack: fixture.undoStack
    }

    // The panel's shape: one section per group, one slider per parameter.
    Column {
        Repeater {
            model: tweaked.groups
            delegate: Column {
                Repeater {
                    model: tweaksRole
                    delegate: Slider {
                        objectName: identifierRole
                        width: 300
                        from: 0
                        to: 1
                        value: viewRole.value
                        onMoved: viewRole.value = value
                        onPressedChanged: if (!pressed) viewRole.committedValue = value
                    }
                }
            }
        }
    }

    SignalSpy { id: tweakedSpy; target: tweaked; signalName: "tweaked" }

    TestCase {
        name: "TweakedAsset"
        when: windowShown

        function test_aCommittedSliderMoveIsOneTweakedUndoStep() {
            tweaked.assetRef = fixture.temporaryRef
            var slider = null
            tryVerify(function() { slider = findChild(root, "amount"); return slider !== null })
            waitForRendering(root)
            tweakedSpy.clear()
            mousePress(slider, slider.leftPadding + 2, slider.height / 2)
            mouseMove(slider, slider.width * 0.5, slider.height / 2)
            mouseMove(slider, slider.width * 0.75, slider.height / 2)
            mouseRelease(slider, slider.width * 0.75, slider.height / 2)
            verify(tweakedSpy.count > 0)
            verify(slider.value > 0.5)
            compare(fixture.undoCount(), 1)
            fuzzyCompare(fixture.presetAmount(), slider.value, 1e-6)
            verify(fixture.presetHoldsTheModelValues(tweaked))

            fixture.undo()
            compare(fixture.presetAmount(), 0)
            compare(slider.value, 0)
        }

        function test_aPersistentReferenceRaisesTheParameterError() {
            var message = ""
            try {
                tweaked.assetRef = fixture.persistentRef
            } catch (error) {
                message = error.message
            }
            compare(message.indexOf("setupModel(): Not a temporary asset: "), 0)
            verify(message.indexOf("sliderStage") > 0)
        }
    }
}
