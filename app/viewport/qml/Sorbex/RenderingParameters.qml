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

    // The most triangles one pass may make of the mesh's patches. A software
    // rasteriser takes seconds a frame well before that grows tenfold, and
    // past what its tessellator keeps of one draw it drops whole bands of
    // patches (a sphere of torn rings). The view lowers it while the camera
    // moves.
    property real tessellationTriangleBudget: 80000
    // The passes of a frame that tessellate the mesh: the shading alone, or
    // with shadows the G-buffer, each shadow map of the frame and the shading.
    // The budget is the frame's: with shadows, at the finest quality the
    // whole budget for each pass held the window 35 s a frame.
    property int shadowMapsPerFrame: 0
    readonly property int tessellatedPasses: shadowsEnabled ? 2 + Math.max(0, shadowMapsPerFrame) : 1
    // A pass makes about 0.87 · quality² triangles per pixel its patches
    // cover, front and back faces, so at most twice the view's pixels.
    readonly property real maximumDisplacementQuality: viewportSize.x >= 1 && viewportSize.y >= 1
        ? Math.sqrt(tessellationTriangleBudget / (tessellatedPasses * 1.74 * viewportSize.x * viewportSize.y)) : 1
    // The quality the shaders draw with: the setting within the bound.
    readonly property real drawnDisplacementQuality: Math.min(displacementQuality, maximumDisplacementQuality)
    readonly property bool displacementQualityBounded: displacementMethod === 2
                                                        && displacementQuality > maximumDisplacementQuality
    // Said once for each quality the bound meets, not at each size.
    property real boundQualitySaid: -1
    onDisplacementQualityBoundedChanged: {
        if (displacementQualityBounded && displacementQuality !== boundQualitySaid) {
            boundQualitySaid = displacementQuality
            console.info("The tessellation quality " + displacementQuality.toFixed(3) + " is drawn as "
                         + maximumDisplacementQuality.toFixed(3)
                         + ": a finer one is more than the 3D view draws in a frame at its size")
        }
    }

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
