import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15

// The small orientation compass: a white sphere and the three axes, drawn
// by its own renderer over a transparent background.
Entity {
    property alias camera: compassCamera
    // The size step of the compass (0, 1 or 2); the objects are scaled by half of it.
    property int compassScale: 2
    // The surface the compass renders on.
    property alias surface: compassRenderer.surface

    components: [compassSettings]
    RenderSettings {
        id: compassSettings
            activeFrameGraph: ForwardRenderer {
                id: compassRenderer
                camera: compassCamera
                clearColor: "transparent"
            }
            renderPolicy: RenderSettings.OnDemand
    }

    Camera {
        id: compassCamera
        projectionType: CameraLens.PerspectiveProjection
        fieldOfView: 45
        nearPlane: 0.1
        farPlane: 1000
        position: Qt.vector3d(0, 0, 2)
        viewCenter: Qt.vector3d(0, 0, 0)
        upVector: Qt.vector3d(0, 1, 0)
    }

    Entity {
        components: [compassScaling]
        Transform { id: compassScaling; scale: compassScale / 2 }

        Entity {
            components: [compassSphere, compassWhite]
            SphereMesh { id: compassSphere; radius: 0.1 }
            PhongMaterial { id: compassWhite; ambient: "white"; diffuse: "white" }
        }
        CylinderMesh { id: compassAxis; radius: 0.03; length: 0.8 }
        Entity {
            components: [compassAxis, compassMaterial0, compassTransform0]
            PhongMaterial { id: compassMaterial0; ambient: "red"; diffuse: "red" }
            Transform { id: compassTransform0; rotationZ: -90; translation: Qt.vector3d(0.4, 0, 0) }
        }
        Entity {
            components: [compassAxis, compassMaterial1, compassTransform1]
            PhongMaterial { id: compassMaterial1; ambient: "green"; diffuse: "green" }
            Transform { id: compassTransform1; translation: Qt.vector3d(0, 0.4, 0) }
        }
        Entity {
            components: [compassAxis, compassMaterial2, compassTransform2]
            PhongMaterial { id: compassMaterial2; ambient: "blue"; diffuse: "blue" }
            Transform { id: compassTransform2; rotationX: 90; translation: Qt.vector3d(0, 0, 0.4) }
        }
    }
}
