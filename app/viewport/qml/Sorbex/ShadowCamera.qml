import Qt3D.Core 2.15
import Qt3D.Render 2.15

// The orthographic camera of one shadow map.
Camera {
    projectionType: CameraLens.OrthographicProjection
    left: -4
    right: 4
    bottom: -4
    top: 4
    nearPlane: -10
    farPlane: 10
    viewCenter: Qt.vector3d(0, 0, 0)
    upVector: Qt.vector3d(0, 1, 0)
}
