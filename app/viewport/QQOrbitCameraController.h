// The entity that moves the material viewport's camera with the mouse: the
// left button orbits around the view centre, the middle button pans camera
// and centre together, the wheel and the right button dolly, and the right
// button with Shift turns the environment map. Every frame it also sizes the
// camera's orthographic frustum from the camera's distance to the centre.
// GUI thread.
#pragma once

#include <QPoint>
#include <QVector3D>
#include <Qt3DCore/QEntity>

namespace Qt3DRender {
class QCamera;
}
namespace Qt3DInput {
class QAction;
class QActionInput;
class QAnalogAxisInput;
class QAxis;
class QKeyboardDevice;
class QLogicalDevice;
class QMouseDevice;
} // namespace Qt3DInput
namespace Qt3DLogic {
class QFrameAction;
}

namespace Tev::CrucGUI {

// What one frame step reads from the input devices.
struct OrbitFrameInput {
    bool left = false;
    bool middle = false;
    bool right = false;
    bool shift = false;
    float mouseX = 0.f; // the mouse X axis value
    float wheel = 0.f;  // the wheel axis value
    QPoint cursor;      // global cursor position, screen pixels
};

class QQOrbitCameraController : public Qt3DCore::QEntity {
    Q_OBJECT
    Q_PROPERTY(Qt3DRender::QCamera* camera READ camera WRITE setCamera NOTIFY cameraChanged)
    Q_PROPERTY(float linearSpeed READ linearSpeed WRITE setLinearSpeed NOTIFY linearSpeedChanged)
    Q_PROPERTY(float lookSpeed READ lookSpeed WRITE setLookSpeed NOTIFY lookSpeedChanged)
    Q_PROPERTY(float zoomInLimit READ zoomInLimit WRITE setZoomInLimit NOTIFY zoomInLimitChanged)
    Q_PROPERTY(float environmentRotation READ environmentRotation WRITE setEnvironmentRotation
                   NOTIFY environmentRotationChanged)
    Q_PROPERTY(int viewportHeight READ viewportHeight WRITE setViewportHeight NOTIFY viewportHeightChanged)
    Q_PROPERTY(int screenPixelRatio READ screenPixelRatio WRITE setScreenPixelRatio
                   NOTIFY screenPixelRatioChanged)
public:
    explicit QQOrbitCameraController(Qt3DCore::QNode* parent = nullptr);
    ~QQOrbitCameraController() override;

    // "QQOrbitCameraController" in the QML module "QQCrucivel" 1.0.
    static void registerQmlType();

    Qt3DRender::QCamera* camera() const { return m_camera; }
    float linearSpeed() const { return m_linearSpeed; }
    float lookSpeed() const { return m_lookSpeed; }
    float zoomInLimit() const { return m_zoomInLimit; }
    float environmentRotation() const { return m_environmentRotation; }
    int viewportHeight() const { return static_cast<int>(m_viewportHeight); }
    int screenPixelRatio() const { return static_cast<int>(m_screenPixelRatio); }

    void setCamera(Qt3DRender::QCamera* camera);
    void setLinearSpeed(float speed);
    void setLookSpeed(float speed);
    void setZoomInLimit(float limit);
    void setEnvironmentRotation(float rotation);
    void setViewportHeight(int height);
    void setScreenPixelRatio(int ratio);

    // One frame step with the given input state, `dt` seconds after the
    // previous one. The frame action calls it with the devices' state.
    void step(float dt, const OrbitFrameInput& input);

    // Half height of the orthographic frustum at distance `distance` from the
    // view centre.
    static float orthographicHalfHeight(float distance);

signals:
    void cameraChanged();
    void linearSpeedChanged();
    void lookSpeedChanged();
    void zoomInLimitChanged();
    void environmentRotationChanged();
    void needFocus();
    void viewportHeightChanged();
    void screenPixelRatioChanged();

private:
    void onFrame(float dt);

    Qt3DRender::QCamera* m_camera = nullptr;
    Qt3DInput::QAction* m_leftAction;
    Qt3DInput::QActionInput* m_leftInput;
    Qt3DInput::QAction* m_middleAction;
    Qt3DInput::QActionInput* m_middleInput;
    Qt3DInput::QAction* m_rightAction;
    Qt3DInput::QActionInput* m_rightInput;
    Qt3DInput::QAction* m_shiftAction;
    Qt3DInput::QActionInput* m_shiftInput;
    Qt3DInput::QAxis* m_mouseXAxis;
    Qt3DInput::QAnalogAxisInput* m_mouseXInput;
    Qt3DInput::QAxis* m_wheelAxis;
    Qt3DInput::QAnalogAxisInput* m_wheelXInput;
    Qt3DInput::QAnalogAxisInput* m_wheelYInput;
    Qt3DInput::QKeyboardDevice* m_keyboardDevice;
    Qt3DInput::QMouseDevice* m_mouseDevice;
    Qt3DInput::QLogicalDevice* m_logicalDevice;
    Qt3DLogic::QFrameAction* m_frameAction;
    float m_linearSpeed = 10.f;
    float m_lookSpeed = 180.f;
    float m_zoomInLimit = 2.f;
    float m_environmentRotation = 0.f;
    QVector3D m_upVector{0.f, 1.f, 0.f};
    float m_viewportHeight = 100.f;
    float m_screenPixelRatio = 1.f;
    int m_lastX = 0;
    int m_lastY = 0;
    bool m_wasDragging = false;
};

} // namespace Tev::CrucGUI
