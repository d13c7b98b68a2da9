/*
 * Turns mouse and keyboard state into camera moves, one step per Qt 3D frame. The constructor
 * wires the inputs into one logical device; the frame action then triggers onFrame, which samples
 * them with the global cursor and hands the result to step. The setters move nothing themselves,
 * the camera moves in step alone. Drags are differences between two steps, so step keeps the last
 * cursor position and whether a button was down.
 */
#include "viewport/QQOrbitCameraController.h"

#include "update/CrucGuiLogger.h"

#include <QCursor>
#include <QtQml>
#include <Qt3DInput/QAction>
#include <Qt3DInput/QActionInput>
#include <Qt3DInput/QAnalogAxisInput>
#include <Qt3DInput/QAxis>
#include <Qt3DInput/QKeyboardDevice>
#include <Qt3DInput/QLogicalDevice>
#include <Qt3DInput/QMouseDevice>
#include <Qt3DInput/QMouseEvent>
#include <Qt3DLogic/QFrameAction>
#include <Qt3DRender/QCamera>

#include <algorithm>
#include <cmath>

namespace Tev::CrucGUI {

namespace {
const char* const kTag = "QQOrbitCameraController";

// Fixed factors of the mouse moves.
constexpr float kOrbitFactor = 0.35f;
constexpr float kPanFactor = 0.4f;
constexpr float kWheelFactor = 0.2f;
constexpr float kDollyFactor = 0.4f;

// Exact comparison: a NaN always differs.
bool differs(float a, float b)
{
    return !(a == b);
}
} // namespace

QQOrbitCameraController::QQOrbitCameraController(Qt3DCore::QNode* parent)
    : Qt3DCore::QEntity(parent)
    , m_leftAction(new Qt3DInput::QAction())
    , m_leftInput(new Qt3DInput::QActionInput())
    , m_middleAction(new Qt3DInput::QAction())
    , m_middleInput(new Qt3DInput::QActionInput())
    , m_rightAction(new Qt3DInput::QAction())
    , m_rightInput(new Qt3DInput::QActionInput())
    , m_shiftAction(new Qt3DInput::QAction())
    , m_shiftInput(new Qt3DInput::QActionInput())
    , m_mouseXAxis(new Qt3DInput::QAxis())
    , m_mouseXInput(new Qt3DInput::QAnalogAxisInput())
    , m_wheelAxis(new Qt3DInput::QAxis())
    , m_wheelXInput(new Qt3DInput::QAnalogAxisInput())
    , m_wheelYInput(new Qt3DInput::QAnalogAxisInput())
    , m_keyboardDevice(new Qt3DInput::QKeyboardDevice())
    , m_mouseDevice(new Qt3DInput::QMouseDevice())
    , m_logicalDevice(new Qt3DInput::QLogicalDevice())
    , m_frameAction(new Qt3DLogic::QFrameAction())
{
    m_leftInput->setButtons(QVector<int>{Qt3DInput::QMouseEvent::LeftButton});
    m_leftInput->setSourceDevice(m_mouseDevice);
    m_leftAction->addInput(m_leftInput);

    m_middleInput->setButtons(QVector<int>{Qt3DInput::QMouseEvent::MiddleButton});
    m_middleInput->setSourceDevice(m_mouseDevice);
    m_middleAction->addInput(m_middleInput);

    m_rightInput->setButtons(QVector<int>{Qt3DInput::QMouseEvent::RightButton});
    m_rightInput->setSourceDevice(m_mouseDevice);
    m_rightAction->addInput(m_rightInput);

    m_shiftInput->setButtons(QVector<int>{Qt::Key_Shift});
    m_shiftInput->setSourceDevice(m_keyboardDevice);
    m_shiftAction->addInput(m_shiftInput);

    // The environment turn alone reads this axis; the drags take both directions from the cursor
    // position, so Y needs no axis.
    m_mouseXInput->setAxis(Qt3DInput::QMouseDevice::X);
    m_mouseXInput->setSourceDevice(m_mouseDevice);
    m_mouseXAxis->addInput(m_mouseXInput);

    // Both wheel directions feed one axis, so a sideways wheel dollies the camera too.
    m_wheelXInput->setAxis(Qt3DInput::QMouseDevice::WheelX);
    m_wheelXInput->setSourceDevice(m_mouseDevice);
    m_wheelAxis->addInput(m_wheelXInput);
    m_wheelYInput->setAxis(Qt3DInput::QMouseDevice::WheelY);
    m_wheelYInput->setSourceDevice(m_mouseDevice);
    m_wheelAxis->addInput(m_wheelYInput);

    m_logicalDevice->addAction(m_leftAction);
    m_logicalDevice->addAction(m_middleAction);
    m_logicalDevice->addAction(m_rightAction);
    m_logicalDevice->addAction(m_shiftAction);
    m_logicalDevice->addAxis(m_mouseXAxis);
    m_logicalDevice->addAxis(m_wheelAxis);

    connect(m_frameAction, &Qt3DLogic::QFrameAction::triggered, this, &QQOrbitCameraController::onFrame);
    // A component has an enabled flag of its own, which would stay true while the entity is
    // disabled.
    connect(this, &Qt3DCore::QEntity::enabledChanged, m_logicalDevice, &Qt3DInput::QLogicalDevice::setEnabled);

    addComponent(m_frameAction);
    addComponent(m_logicalDevice);
}

// Nothing is deleted by hand: Qt 3D makes a node without a parent the child of the node it is
// added to, so inputs belong to actions or axes, these to the logical device, and that to this
// entity.
QQOrbitCameraController::~QQOrbitCameraController() = default;

void QQOrbitCameraController::registerQmlType()
{
    qmlRegisterType<QQOrbitCameraController>("QQCrucivel", 1, 0, "QQOrbitCameraController");
}

void QQOrbitCameraController::setCamera(Qt3DRender::QCamera* camera)
{
    if (camera == m_camera)
        return;
    // A camera without a parent is adopted and destroyed with this entity; one that has a parent
    // keeps its owner.
    if (camera && !camera->parent())
        camera->setParent(this);
    m_camera = camera;
    emit cameraChanged();
}

void QQOrbitCameraController::setLinearSpeed(float speed)
{
    // Logged before the comparison: a repeated value leaves a log line but no signal.
    crucGuiLogger().info(kTag) << "Tev::CrucGUI::QQOrbitCameraController::setLinearSpeed(): " << speed;
    if (!differs(speed, m_linearSpeed))
        return;
    m_linearSpeed = speed;
    emit linearSpeedChanged();
}

void QQOrbitCameraController::setLookSpeed(float speed)
{
    crucGuiLogger().info(kTag) << "Tev::CrucGUI::QQOrbitCameraController::setLookSpeed(): " << speed;
    if (!differs(speed, m_lookSpeed))
        return;
    m_lookSpeed = speed;
    emit lookSpeedChanged();
}

void QQOrbitCameraController::setZoomInLimit(float limit)
{
    if (!differs(limit, m_zoomInLimit))
        return;
    m_zoomInLimit = limit;
    emit zoomInLimitChanged();
}

void QQOrbitCameraController::setEnvironmentRotation(float rotation)
{
    if (!differs(rotation, m_environmentRotation))
        return;
    m_environmentRotation = rotation;
    emit environmentRotationChanged();
}

void QQOrbitCameraController::setViewportHeight(int height)
{
    const float value = static_cast<float>(height);
    if (!differs(value, m_viewportHeight))
        return;
    m_viewportHeight = value;
    emit viewportHeightChanged();
}

void QQOrbitCameraController::setScreenPixelRatio(int ratio)
{
    const float value = static_cast<float>(ratio);
    if (!differs(value, m_screenPixelRatio))
        return;
    m_screenPixelRatio = value;
    emit screenPixelRatioChanged();
}

// The divisor falls from 1 + e at distance 0 towards 1 far out, where the half height nears half
// the distance. Distance 2 gives 1 / 2 = 0.5, distance 10 gives 5 / 1.018, about 4.91.
float QQOrbitCameraController::orthographicHalfHeight(float distance)
{
    return 0.5f * distance / (1.f + std::exp(-0.5f * (distance - 2.f)));
}

void QQOrbitCameraController::onFrame(float dt)
{
    OrbitFrameInput input;
    input.left = m_leftAction->isActive();
    input.middle = m_middleAction->isActive();
    input.right = m_rightAction->isActive();
    input.shift = m_shiftAction->isActive();
    input.mouseX = m_mouseXAxis->value();
    input.wheel = m_wheelAxis->value();
    input.cursor = QCursor::pos();
    step(dt, input);
}

void QQOrbitCameraController::step(float dt, const OrbitFrameInput& input)
{
    // Comes before the camera check, so focus is asked for in each step with a button down, even
    // without a camera.
    if (input.left || input.middle || input.right)
        emit needFocus();
    if (!m_camera)
        return;

    // The view draws on demand, so no frame step may have seen the cursor
    // move between two drags: the frame where a button goes down measures
    // nothing, instead of jumping by the whole way since the last drag.
    const bool dragging = input.left || input.middle || input.right;
    // Any button counts: changing from one to another with no step between where all are up goes
    // on measuring.
    const bool measures = dragging && m_wasDragging;
    m_wasDragging = dragging;
    const float dx = measures ? static_cast<float>(input.cursor.x() - m_lastX) : 0.f;
    const float dy = measures ? static_cast<float>(input.cursor.y() - m_lastY) : 0.f;
    // Taken before the moves, so pan, wheel and right drag of one step all scale by the same
    // distance.
    const float l = (m_camera->position() - m_camera->viewCenter()).length();
    // The mouse moves divide by the view height and the pixel ratio; with
    // either at 0 (a view not laid out yet) they move nothing.
    const bool canMove = m_viewportHeight != 0.f && m_screenPixelRatio != 0.f;
    const float m = canMove ? m_screenPixelRatio / m_viewportHeight : 0.f;

    if (input.left && canMove) {
        // Degrees per pixel: 100 pixels turn the camera by 35 degrees at ratio 1, by 17.5 at ratio
        // 2. Panning about the fixed up vector, not the camera's own, keeps the horizon level.
        const float k = kOrbitFactor / m_screenPixelRatio;
        m_camera->panAboutViewCenter(-dx * k, m_upVector);
        m_camera->tiltAboutViewCenter(dy * k);
    }
    if (input.middle && canMove) {
        // Scaled by distance, so a drag shifts the picture alike near and far: 10 pixels at
        // distance 5, height 100 and ratio 1 give 0.4 * 10 * 5 * 0.01 = 0.2 units. The centre
        // moves along, which keeps the distance.
        m_camera->translate(QVector3D(-kPanFactor * dx * l * m, kPanFactor * dy * l * m, 0.f),
                            Qt3DRender::QCamera::TranslateViewCenter);
    }
    // Positive z goes towards the centre, which stays put. Each wheel unit covers a fifth of the
    // distance: 1 unit at distance 5.
    m_camera->translate(QVector3D(0.f, 0.f, input.wheel * l * kWheelFactor),
                        Qt3DRender::QCamera::DontTranslateViewCenter);

    // Measured again because the wheel may have changed the distance. This runs without any input
    // too, so a new aspect ratio or a camera moved from elsewhere is taken in at the next step.
    const float b = (m_camera->position() - m_camera->viewCenter()).length();
    const float h = orthographicHalfHeight(b);
    const float a = m_camera->aspectRatio();
    m_camera->setLeft(-a * h);
    m_camera->setRight(a * h);
    m_camera->setBottom(-h);
    m_camera->setTop(h);

    if (input.right) {
        if (input.shift) {
            // The one move that uses dt: a rate of at most 1 per second, whatever the axis
            // reports. The sum is not wrapped to a range.
            const float r = m_environmentRotation + std::clamp(input.mouseX, -1.f, 1.f) * dt;
            if (differs(r, m_environmentRotation)) {
                m_environmentRotation = r;
                emit environmentRotationChanged();
            }
        } else if (canMove) {
            // The first term caps the approach: at distance 5 with limit 2, z is at most 3. Nearer
            // than the limit it is negative, so at distance 1.5 holding the button pushes the
            // camera back by at least 0.5.
            const float z = std::min(l - m_zoomInLimit, (2.f * dy + dx) * l * kDollyFactor * m);
            m_camera->translate(QVector3D(0.f, 0.f, z), Qt3DRender::QCamera::DontTranslateViewCenter);
        }
    }

    // Stored with or without a drag, after every use of the old position above.
    m_lastX = input.cursor.x();
    m_lastY = input.cursor.y();
}

} // namespace Tev::CrucGUI
