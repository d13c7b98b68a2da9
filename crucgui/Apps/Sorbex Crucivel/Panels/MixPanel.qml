// TWEAK: the parameters of the open material by group, each edited by the
// field widget of its widget type. Dragging previews the value; releasing
// commits it as one undo step. The tweaks can be saved as a preset.
import QtQuick 2.13
import QQCrucivel 1.0
import CommonStyle 1.0
import Containers 1.0
import Popups 1.0
import Widgets 1.0
import Widgets.FieldWidgets 1.0
import Project 1.0

SidePanel {
    id: panel
    objectName: "TWEAK"
    title: qsTr("TWEAK")

    property var document: Session.document
    // Where saved presets go.
    property var presetCollectionRef: document && document.collectionRef ? document.collectionRef
                                                                          : AssetUtils.getDefaultLibraryCollectionRef()
    readonly property alias tweakedAsset: tweaked
    readonly property alias groupCount: groups.groupCount

    signal presetSaved(var presetRef)
    // A value of the material changed: a preview, a commit, an undo or a redo.
    signal tweaked()

    function savePreset(name, description) {
        if (!document || document.isStack)
            return null
        const preset = document.savePreset(name, description, presetCollectionRef)
        if (preset)
            presetSaved(preset)
        return preset
    }

    QQTweakedRenderableAsset {
        id: tweaked
        assetRef: panel.document ? panel.document.tweakedAssetTmpRef : null
        undoStack: panel.document ? panel.document.undoStack : undefined
        onTweaked: panel.tweaked()
    }

    headerTools: [
        SToolButton {
            objectName: "savePresetButton"
            glyph: "\u2605"
            toolTipText: qsTr("Save as preset")
            enabled: !!panel.document && !panel.document.isStack && !!panel.document.tweakedAssetTmpRef
            onClicked: { presetPrompt.value = ""; descriptionField.text = ""; presetPrompt.open() }
        }
    ]

    TextInputPopup {
        id: presetPrompt
        objectName: "presetNamePopup"
        title: qsTr("Save preset")
        label: qsTr("Name")
        acceptText: qsTr("Save")
        onAccepted: panel.savePreset(value, descriptionField.text.trim())
        STextField {
            id: descriptionField
            objectName: "presetDescriptionField"
            y: 64
            width: parent.width
            placeholderText: qsTr("Description")
        }
    }

    // A layer stack has no parameters of its own: each of its layers has
    // its own, edited in LAYERS.
    readonly property bool showsStack: !!document && document.isStack

    ScrollColumn {
        id: sections
        objectName: "tweakSections"
        visible: !panel.showsStack
        anchors.fill: parent
        anchors.topMargin: CommonStyle.spacing
        spacing: 2
        TweakGroups {
            id: groups
            width: parent.width
            tweakedAsset: tweaked
        }
    }
    SText {
        objectName: "tweakNothingShown"
        anchors.centerIn: parent
        width: parent.width - 2 * CommonStyle.spacing
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        visible: panel.showsStack || groups.groupCount === 0
        text: panel.showsStack
              ? qsTr("This material is a layer stack: the parameters of its layers are edited in LAYERS, in the Create lab.")
              : qsTr("Open a material to tweak its parameters")
        dim: true
    }
}
