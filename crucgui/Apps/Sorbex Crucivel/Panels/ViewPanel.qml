// VIEWER SETTINGS: every setting of the 3D viewport, read from and written
// to the user settings: texture resolution, preview mesh with its maps,
// texture placement, environment and background, camera and shading.
import QtQuick 2.13
import QtQuick.Dialogs 1.3
import QQCrucivel 1.0
import CommonStyle 1.0
import Containers 1.0
import Widgets 1.0
import Widgets.FieldWidgets 1.0
import Settings 1.0
import Utils 1.0

SidePanel {
    id: panel
    objectName: "VIEWER SETTINGS"
    title: qsTr("VIEWER SETTINGS")

    property var settings: UserSettings.settings

    readonly property var builtInMeshes: [
        { name: qsTr("Sphere"), url: "qrc:/meshes/sphere_normalized.obj" },
        { name: qsTr("Cube"), url: "qrc:/meshes/cube.obj" },
        { name: qsTr("Plane"), url: "qrc:/meshes/plane.obj" },
        { name: qsTr("Cylinder"), url: "qrc:/meshes/cylinder.obj" },
        { name: qsTr("Rounded box"), url: "qrc:/meshes/rounded_box.obj" }
    ]
    readonly property var builtInEnvironments: [
        { name: qsTr("Panorama"), url: "qrc:/hdri/panorama.hdr" },
        { name: qsTr("Studio"), url: "qrc:/hdri/studio.hdr" },
        { name: qsTr("Overcast"), url: "qrc:/hdri/overcast.hdr" }
    ]
    readonly property var resolutions: [-1, 8, 9, 10, 11, 12]
    readonly property var sampleCounts: [4, 8, 16, 32, 64]

    // The built-in entries, then the user's own files.
    function entries(builtIn, userPaths) {
        const list = builtIn.slice()
        const paths = userPaths || []
        for (let i = 0; i < paths.length; ++i)
            list.push({ name: Utils.baseName(paths[i]), url: paths[i] })
        return list
    }
    function indexOfUrl(list, url) {
        for (let i = 0; i < list.length; ++i)
            if (list[i].url === url)
                return i
        return -1
    }
    function chooseMesh(url) {
        if (!settings)
            return
        settings.meshPath = url
        settings.meshChosenByUser = true
    }
    function addMesh(url) {
        if (!settings)
            return
        const text = url.toString()
        const paths = settings.userMeshPaths.slice()
        if (paths.indexOf(text) < 0)
            paths.push(text)
        settings.userMeshPaths = paths
        chooseMesh(text)
    }
    function chooseEnvironment(url) {
        if (!settings)
            return
        settings.environmentMapPath = url
        settings.environmentMapChosenByUser = true
    }
    function addEnvironment(url) {
        if (!settings)
            return
        const text = url.toString()
        const paths = settings.userEnvironmentMapPaths.slice()
        if (paths.indexOf(text) < 0)
            paths.push(text)
        settings.userEnvironmentMapPaths = paths
        chooseEnvironment(text)
    }

    readonly property var meshes: entries(builtInMeshes, settings ? settings.userMeshPaths : [])
    readonly property var environments: entries(builtInEnvironments, settings ? settings.userEnvironmentMapPaths : [])

    FileDialog {
        id: fileDialog
        property string purpose: ""
        title: purpose === "mesh" ? qsTr("Please select a mesh") : purpose === "environment" ? qsTr("Please select an environment map")
                                                                 : qsTr("Please select an image file")
        nameFilters: purpose === "mesh" ? [qsTr("Meshes (*.obj *.fbx)")] : purpose === "environment" ? [qsTr("Environment maps (*.hdr *.exr)")]
                                                                         : Utils.imageNameFilters()
        onAccepted: {
            if (purpose === "mesh")
                panel.addMesh(fileUrl)
            else if (purpose === "environment")
                panel.addEnvironment(fileUrl)
            else if (purpose === "meshAO")
                panel.settings.meshAOPath = fileUrl.toString()
            else if (purpose === "meshNormal")
                panel.settings.meshNormalPath = fileUrl.toString()
        }
    }
    function browse(purpose) {
        fileDialog.purpose = purpose
        fileDialog.open()
    }

    ScrollColumn {
        id: content
        anchors.fill: parent
        anchors.topMargin: CommonStyle.spacing
        enabled: !!panel.settings
        spacing: 2
        readonly property real rowWidth: width - CommonStyle.scrollBarWidth - 2 * CommonStyle.margin

        CollapsibleSection {
            title: qsTr("Quality")
            width: content.width - CommonStyle.scrollBarWidth
            FieldRow {
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Resolution")
                SComboBox {
                    objectName: "resolutionChoice"
                    width: parent.width
                    model: panel.resolutions.map(function (log) { return log < 0 ? qsTr("Auto") : Math.pow(2, log) + " px" })
                    currentIndex: panel.settings ? panel.resolutions.indexOf(panel.settings.viewportLogResolution) : -1
                    onActivated: panel.settings.viewportLogResolution = panel.resolutions[index]
                }
            }
            FieldRow {
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Samples")
                SComboBox {
                    objectName: "samplesChoice"
                    width: parent.width
                    model: panel.sampleCounts
                    currentIndex: panel.settings ? panel.sampleCounts.indexOf(panel.settings.shaderNumberOfSamples) : -1
                    onActivated: panel.settings.shaderNumberOfSamples = panel.sampleCounts[index]
                }
            }
            ToggleField {
                objectName: "mipmapsForAlpha"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Mipmaps for opacity")
                value: panel.settings ? panel.settings.shaderUseMipmapsForAlpha : false
                onCommitted: panel.settings.shaderUseMipmapsForAlpha = value
            }
            ToggleField {
                objectName: "doubleSided"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Double-sided")
                value: panel.settings ? panel.settings.shaderDoubleSidedEnabled : false
                onCommitted: panel.settings.shaderDoubleSidedEnabled = value
            }
        }

        CollapsibleSection {
            title: qsTr("Mesh")
            width: content.width - CommonStyle.scrollBarWidth
            FieldRow {
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Mesh")
                Row {
                    width: parent.width
                    spacing: 2
                    SComboBox {
                        objectName: "meshChoice"
                        width: parent.width - addMeshButton.width - 2
                        model: panel.meshes.map(function (entry) { return entry.name })
                        currentIndex: panel.settings ? panel.indexOfUrl(panel.meshes, panel.settings.meshPath) : -1
                        onActivated: panel.chooseMesh(panel.meshes[index].url)
                    }
                    SToolButton {
                        id: addMeshButton
                        objectName: "addMeshButton"
                        glyph: "+"
                        toolTipText: qsTr("Add a mesh")
                        onClicked: panel.browse("mesh")
                    }
                }
            }
            ImageField {
                objectName: "meshAOMap"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Occlusion map")
                value: panel.settings ? panel.settings.meshAOPath : ""
                onBrowseRequested: panel.browse("meshAO")
            }
            ComboField {
                objectName: "meshAOMixing"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Occlusion mixing")
                choices: [[qsTr("Replace"), 0], [qsTr("Multiply"), 1]]
                value: panel.settings ? panel.settings.meshAOMixingMode : 1
                onCommitted: panel.settings.meshAOMixingMode = value
            }
            ImageField {
                objectName: "meshNormalMap"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Normal map")
                value: panel.settings ? panel.settings.meshNormalPath : ""
                onBrowseRequested: panel.browse("meshNormal")
            }
            ComboField {
                objectName: "meshNormalMixing"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Normal mixing")
                choices: [[qsTr("Replace"), 0], [qsTr("Combine"), 1]]
                value: panel.settings ? panel.settings.meshNormalMixingMode : 1
                onCommitted: panel.settings.meshNormalMixingMode = value
            }
        }

        CollapsibleSection {
            title: qsTr("Texture")
            width: content.width - CommonStyle.scrollBarWidth
            SliderField {
                objectName: "textureOffset"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Offset")
                minValue: -1
                maxValue: 1
                value: panel.settings ? panel.settings.textureOffset : Qt.vector2d(0, 0)
                onPreviewed: panel.settings.textureOffset = value
                onCommitted: panel.settings.textureOffset = value
            }
            AngleField {
                objectName: "textureRotation"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Rotation")
                // In full turns.
                minValue: 0
                maxValue: 1
                degreesPerUnit: 360
                value: panel.settings ? panel.settings.textureRotation : 0
                onPreviewed: panel.settings.textureRotation = value
                onCommitted: panel.settings.textureRotation = value
            }
            SliderField {
                objectName: "textureScale"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Tiling")
                minValue: 0.1
                maxValue: 16
                value: panel.settings ? panel.settings.textureScale : Qt.vector2d(2, 2)
                onPreviewed: panel.settings.textureScale = value
                onCommitted: panel.settings.textureScale = value
            }
            SliderField {
                objectName: "displacementAmplitude"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Displacement")
                minValue: 0
                maxValue: 1
                value: panel.settings ? panel.settings.shaderDisplacementAmplitude : 0
                onPreviewed: panel.settings.shaderDisplacementAmplitude = value
                onCommitted: panel.settings.shaderDisplacementAmplitude = value
            }
            ComboField {
                objectName: "displacementMode"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Method")
                choices: [[qsTr("None"), 0], [qsTr("Parallax occlusion"), 1], [qsTr("Tessellation"), 2]]
                value: panel.settings ? panel.settings.shaderDisplacementMode : 2
                onCommitted: panel.settings.shaderDisplacementMode = value
            }
            SliderField {
                objectName: "displacementQuality"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Quality")
                minValue: 0
                maxValue: 1
                value: panel.settings ? panel.settings.shaderDisplacementQuality : 0
                onPreviewed: panel.settings.shaderDisplacementQuality = value
                onCommitted: panel.settings.shaderDisplacementQuality = value
            }
        }

        CollapsibleSection {
            title: qsTr("Environment")
            width: content.width - CommonStyle.scrollBarWidth
            FieldRow {
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Map")
                Row {
                    width: parent.width
                    spacing: 2
                    SComboBox {
                        objectName: "environmentChoice"
                        width: parent.width - addEnvironmentButton.width - 2
                        model: panel.environments.map(function (entry) { return entry.name })
                        currentIndex: panel.settings ? panel.indexOfUrl(panel.environments, panel.settings.environmentMapPath) : -1
                        onActivated: panel.chooseEnvironment(panel.environments[index].url)
                    }
                    SToolButton {
                        id: addEnvironmentButton
                        objectName: "addEnvironmentButton"
                        glyph: "+"
                        toolTipText: qsTr("Add an environment map")
                        onClicked: panel.browse("environment")
                    }
                }
            }
            ToggleField {
                objectName: "environmentVisible"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Show as background")
                value: panel.settings ? panel.settings.environmentVisible : false
                onCommitted: panel.settings.environmentVisible = value
            }
            AngleField {
                objectName: "environmentRotation"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Rotation")
                // In full turns.
                minValue: 0
                maxValue: 1
                degreesPerUnit: 360
                value: panel.settings ? panel.settings.environmentRotation : 0
                onPreviewed: panel.settings.environmentRotation = value
                onCommitted: panel.settings.environmentRotation = value
            }
            SliderField {
                objectName: "environmentExposure"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Exposure (EV)")
                minValue: -6
                maxValue: 6
                value: panel.settings ? panel.settings.environmentLogExposure : 0
                onPreviewed: panel.settings.environmentLogExposure = value
                onCommitted: panel.settings.environmentLogExposure = value
            }
            ColorField {
                objectName: "backgroundTop"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Background top")
                value: panel.settings ? panel.settings.backgroundGradientTopColor : Qt.rgba(0.125, 0.125, 0.125, 1)
                onPreviewed: panel.settings.backgroundGradientTopColor = value
                onCommitted: panel.settings.backgroundGradientTopColor = value
            }
            ColorField {
                objectName: "backgroundBottom"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Background bottom")
                value: panel.settings ? panel.settings.backgroundGradientBottomColor : Qt.rgba(0.125, 0.125, 0.125, 1)
                onPreviewed: panel.settings.backgroundGradientBottomColor = value
                onCommitted: panel.settings.backgroundGradientBottomColor = value
            }
        }

        CollapsibleSection {
            title: qsTr("Camera and shadows")
            width: content.width - CommonStyle.scrollBarWidth
            ToggleField {
                objectName: "cameraPerspective"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Perspective")
                value: panel.settings ? panel.settings.cameraPerspectiveEnabled : true
                onCommitted: panel.settings.cameraPerspectiveEnabled = value
            }
            SliderField {
                objectName: "cameraFov"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Field of view")
                integer: true
                minValue: 10
                maxValue: 120
                enabled: panel.settings ? panel.settings.cameraPerspectiveEnabled : true
                value: panel.settings ? panel.settings.cameraFov : 45
                onPreviewed: panel.settings.cameraFov = Math.round(value)
                onCommitted: panel.settings.cameraFov = Math.round(value)
            }
            ToggleField {
                objectName: "shadowsEnabled"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Shadows")
                value: panel.settings ? panel.settings.shaderShadowsEnabled : false
                onCommitted: panel.settings.shaderShadowsEnabled = value
            }
            SliderField {
                objectName: "shadowsOpacity"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Shadow opacity")
                enabled: panel.settings ? panel.settings.shaderShadowsEnabled : false
                value: panel.settings ? panel.settings.shaderShadowsOpacity : 1
                onPreviewed: panel.settings.shaderShadowsOpacity = value
                onCommitted: panel.settings.shaderShadowsOpacity = value
            }
            SliderField {
                objectName: "shadowsPerFrame"
                x: CommonStyle.margin
                width: content.rowWidth
                label: qsTr("Shadows per frame")
                integer: true
                // The view renders four shadow maps a frame at most.
                minValue: 1
                maxValue: 4
                enabled: panel.settings ? panel.settings.shaderShadowsEnabled : false
                value: panel.settings ? panel.settings.shaderShadowsNumberPerFrame : 4
                onCommitted: panel.settings.shaderShadowsNumberPerFrame = Math.round(value)
            }
        }
    }
}
