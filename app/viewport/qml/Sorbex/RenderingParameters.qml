import Qt3D.Core 2.15
import Qt3D.Render 2.15
import QQCrucivel 1.0

// What the viewport's materials and passes read: workflow, camera,
// environment, texture transform, displacement and shadow settings.
Entity {
    objectName: "renderingParameters"

    property QQUserWorkflowInfo workflowInfo: QQUserWorkflowInfo {}
    property int normalYCoeff: 0
    property bool transparencyEnabled: false
    property bool doubleSidedEnabled: false
    property int specularSamples: 16
    property vector2d textureOffset: Qt.vector2d(0, 0)
    property real textureRotation: 0
    property vector2d textureScale: Qt.vector2d(1, 1)
    property int displacementMethod: 0
    property real displacementStrength: 0.0
    property real displacementQuality: 0.0
    property bool useMipmapsForOpacity: false
    property Texture2D shadowMaskTexture
    property real shadowsOpacity: 0.0
    property int environmentTextureId: -1
    property matrix4x4 irradianceMatrixRed
    property matrix4x4 irradianceMatrixGreen
    property matrix4x4 irradianceMatrixBlue
    property real environmentRotation: 0
    property real environmentExposure: 1.0
    property int environmentMaxLod: 0
    property vector3d cameraPosition
    property vector3d cameraDirection
    property bool cameraPerspective: true
    property int cameraFov: 45
    property matrix4x4 cameraMatrix
    property vector2d viewportSize
    property string meshAOPath: ""
    property string meshNormalPath: ""
    property int aoMixingMode: 0
    property int normalMixingMode: 0
    // The mesh's own normal map is read with its green channel pointing up,
    // as the material's normal map is by default; at 0 its tilt along v was lost.
    property int baseNormalYCoeff: 1
    property bool shadowsEnabled: false
    property bool shadowsDirty: false

    // The texture coordinates' affine map (3 x 2, in a 4 x 4 matrix).
    readonly property matrix4x4 textureMatrix: {
        var c = Math.cos(2 * Math.PI * textureRotation);
        var s = Math.sin(2 * Math.PI * textureRotation);
        var sx = textureScale.x, sy = textureScale.y;
        var r = Qt.matrix4x4(0.5 * c * sx, -0.5 * s * sx, 0.5, 0,
                             0.5 * s * sy, 0.5 * c * sy, 0.5, 0,
                             0, 0, 1, 0,
                             0, 0, 0, 0);
        var t = Qt.matrix4x4(2, 0, 2 * textureOffset.x - 1, 0,
                             0, 2, 2 * textureOffset.y - 1, 0,
                             0, 0, 1, 0,
                             0, 0, 0, 0);
        return r.times(t);
    }

    onEnvironmentTextureIdChanged: shadowsDirty = true
    onEnvironmentRotationChanged: shadowsDirty = true
    onCameraMatrixChanged: shadowsDirty = true
    onViewportSizeChanged: shadowsDirty = true
    onDisplacementMethodChanged: shadowsDirty = true
    onDisplacementStrengthChanged: shadowsDirty = true
    onDisplacementQualityChanged: shadowsDirty = true
    onTextureOffsetChanged: shadowsDirty = true
    onTextureRotationChanged: shadowsDirty = true
    onTextureScaleChanged: shadowsDirty = true
}
