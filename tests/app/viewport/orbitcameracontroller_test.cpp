/*
 * Feeds made-up input frames to an orbit camera controller and checks where the camera, its view
 * centre, its frustum and the environment rotation end up. A test fills an OrbitFrameInput and
 * hands it to step() with a time step; the controller compares its cursor with that of the frame
 * before and moves the Qt 3D camera it was given. A frame in which a button goes down only notes
 * the cursor, so a drag needs a press frame and then a move, which the fixture's dragStep()
 * supplies. Later frames of a held drag go straight to step().
 */
#include "update/CrucGuiLogger.h"
#include "viewport/QQOrbitCameraController.h"

#include <QSignalSpy>
#include <Qt3DRender/QCamera>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using Tev::CrucGUI::OrbitFrameInput;
using Tev::CrucGUI::QQOrbitCameraController;

namespace {

// A controller driving a camera at (0, 0, 10) looking at the origin, with
// the cursor at the origin of the screen as the last position seen.
class OrbitFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Not deleted by the fixture: setCamera() makes the controller the parent of a camera that
        // has none, and the controller deletes it at its own end.
        camera = new Qt3DRender::QCamera();
        camera->setPosition(QVector3D(0, 0, 10));
        camera->setUpVector(QVector3D(0, 1, 0));
        camera->setViewCenter(QVector3D(0, 0, 0));
        camera->setAspectRatio(16.f / 9.f);
        controller.setCamera(camera);
        controller.setViewportHeight(500);
        // Comes after setCamera(), since a step without a camera only asks for focus and would
        // leave the frustum unset.
        step(OrbitFrameInput{});
    }

    void step(OrbitFrameInput input, float dt = 0.016f) { controller.step(dt, input); }

    // The button goes down where the cursor was last seen, then moves to
    // `input.cursor` in the next frame.
    void dragStep(OrbitFrameInput input, float dt = 0.016f)
    {
        // The press frame keeps the buttons and modifiers of the move but has no motion in it, so
        // what a test measures comes from the second frame alone.
        OrbitFrameInput press = input;
        press.cursor = lastCursor;
        press.mouseX = 0.f;
        step(press, dt);
        step(input, dt);
        lastCursor = input.cursor;
    }

    // Follows dragStep() only. Frames sent directly through step() do not update it, so a
    // dragStep() after them would press at an older position.
    QPoint lastCursor;

    static OrbitFrameInput drag(bool left, bool middle, bool right, QPoint cursor)
    {
        OrbitFrameInput input;
        input.left = left;
        input.middle = middle;
        input.right = right;
        input.cursor = cursor;
        return input;
    }

    // Measured from the view centre and not from the origin, so it still holds after a pan has
    // moved both.
    float distance() const { return (camera->position() - camera->viewCenter()).length(); }

    QQOrbitCameraController controller;
    Qt3DRender::QCamera* camera = nullptr;
};

} // namespace

TEST(OrbitCameraController, WithoutCameraOnlyAsksForFocus)
{
    QQOrbitCameraController controller;
    QSignalSpy focus(&controller, &QQOrbitCameraController::needFocus);
    QSignalSpy rotation(&controller, &QQOrbitCameraController::environmentRotationChanged);
    OrbitFrameInput input;
    // The fixture turns the environment with these same inputs; with no camera set, both the value
    // and its signal stay as they were.
    input.right = true;
    input.shift = true;
    input.mouseX = 1.f;
    input.cursor = QPoint(300, 300);
    controller.step(0.1f, input);
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(rotation.count(), 0);
    EXPECT_EQ(controller.environmentRotation(), 0.f);

    // The frame where a button goes down measures nothing, wherever the
    // cursor was last seen; the next one turns by 100 * 0.35 degrees.
    auto* camera = new Qt3DRender::QCamera();
    camera->setPosition(QVector3D(0, 0, 10));
    camera->setViewCenter(QVector3D(0, 0, 0));
    controller.setCamera(camera);
    EXPECT_EQ(camera->parent(), &controller);
    OrbitFrameInput orbit;
    orbit.left = true;
    orbit.cursor = QPoint(500, 40);
    controller.step(0.1f, orbit);
    EXPECT_EQ(camera->position(), QVector3D(0, 0, 10));
    orbit.cursor = QPoint(600, 40);
    controller.step(0.1f, orbit);
    // 100 pixels make 35 degrees, about 0.611 radians. The camera swings towards negative x, to
    // about x = -5.74 and z = 8.19. The time step of 0.1 does not enter the angle.
    const float expected = -100.f * 0.35f * float(M_PI) / 180.f;
    EXPECT_NEAR(camera->position().x(), 10.f * std::sin(expected), 1e-3);
    EXPECT_NEAR(camera->position().z(), 10.f * std::cos(expected), 1e-3);
}

TEST(OrbitCameraController, SettersNotifyOnlyChanges)
{
    std::vector<std::string> logged;
    Tev::CrucGUI::crucGuiLogger().setFunction(
        [&logged](int, const std::string& tag, const std::string& message) { logged.push_back(tag + "|" + message); });
    QQOrbitCameraController controller;
    QSignalSpy zoom(&controller, &QQOrbitCameraController::zoomInLimitChanged);
    QSignalSpy rotation(&controller, &QQOrbitCameraController::environmentRotationChanged);
    QSignalSpy height(&controller, &QQOrbitCameraController::viewportHeightChanged);
    QSignalSpy ratio(&controller, &QQOrbitCameraController::screenPixelRatioChanged);
    QSignalSpy linear(&controller, &QQOrbitCameraController::linearSpeedChanged);
    QSignalSpy look(&controller, &QQOrbitCameraController::lookSpeedChanged);

    // These are the values a new controller starts with, so no setter has a change to announce.
    controller.setZoomInLimit(2.f);
    controller.setEnvironmentRotation(0.f);
    controller.setViewportHeight(100);
    controller.setScreenPixelRatio(1);
    controller.setLinearSpeed(10.f);
    controller.setLookSpeed(180.f);
    EXPECT_EQ(zoom.count() + rotation.count() + height.count() + ratio.count() + linear.count() + look.count(), 0);
    // The two speed setters log on every call, even when the value stays the same and no signal
    // goes out; the other four log nothing.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "QQOrbitCameraController|Tev::CrucGUI::QQOrbitCameraController::setLinearSpeed(): 10");
    EXPECT_EQ(logged[1], "QQOrbitCameraController|Tev::CrucGUI::QQOrbitCameraController::setLookSpeed(): 180");

    controller.setZoomInLimit(3.f);
    controller.setEnvironmentRotation(0.25f);
    controller.setViewportHeight(720);
    controller.setScreenPixelRatio(2);
    controller.setLinearSpeed(4.5f);
    controller.setLookSpeed(90.f);
    EXPECT_EQ(zoom.count(), 1);
    EXPECT_EQ(rotation.count(), 1);
    EXPECT_EQ(height.count(), 1);
    EXPECT_EQ(ratio.count(), 1);
    EXPECT_EQ(linear.count(), 1);
    EXPECT_EQ(look.count(), 1);
    EXPECT_EQ(controller.viewportHeight(), 720);
    EXPECT_EQ(controller.screenPixelRatio(), 2);
    EXPECT_EQ(logged.back(), "QQOrbitCameraController|Tev::CrucGUI::QQOrbitCameraController::setLookSpeed(): 90");

    // One signal came from the 4.5 above. The second NaN is emitted too, because NaN compares
    // unequal even to itself.
    controller.setLinearSpeed(std::nanf(""));
    controller.setLinearSpeed(std::nanf(""));
    EXPECT_EQ(linear.count(), 3); // a NaN always differs
    // The function holds a reference to the local `logged` while the logger outlives this test, so
    // it has to go before the vector does.
    Tev::CrucGUI::crucGuiLogger().setFunction(nullptr);
}

TEST_F(OrbitFixture, LeftDragOrbitsAroundTheViewCentre)
{
    dragStep(drag(true, false, false, QPoint(0, 50)));
    // Tilting by 50 * 0.35 degrees keeps the distance and raises the camera.
    const float angle = 50.f * 0.35f * float(M_PI) / 180.f;
    EXPECT_NEAR(distance(), 10.f, 1e-4);
    // 17.5 degrees give a height of about 3.007. The absolute value leaves open to which side the
    // drag tilts.
    EXPECT_NEAR(std::abs(camera->position().y()), 10.f * std::sin(angle), 1e-3);
    EXPECT_EQ(camera->viewCenter(), QVector3D(0, 0, 0));
}

TEST_F(OrbitFixture, MiddleDragPansCameraAndCentreTogether)
{
    // dx = 50 at l = 10, m = 1 / 500: both move by 0.4 * 50 * 10 / 500 = 0.4.
    dragStep(drag(false, true, false, QPoint(50, 0)));
    // The shift is opposite to the cursor's, so the scene appears to follow the cursor.
    EXPECT_NEAR(camera->viewCenter().x(), -0.4f, 1e-4);
    EXPECT_NEAR(camera->position().x(), -0.4f, 1e-4);
    EXPECT_NEAR(distance(), 10.f, 1e-4);
}

TEST_F(OrbitFixture, WheelMovesWithoutLimit)
{
    OrbitFrameInput wheel;
    wheel.wheel = 1.f;
    step(wheel);
    EXPECT_NEAR(distance(), 8.f, 1e-4); // 10 - 0.2 * 10
    // The zoom-in limit is still 2 here. Ending below it shows that the wheel does not heed the
    // limit that stops a right drag.
    for (int i = 0; i < 20; ++i)
        step(wheel);
    EXPECT_LT(distance(), 2.f);
}

TEST_F(OrbitFixture, RightDragDollyStopsAtTheZoomInLimit)
{
    // Dragging away from the centre is not limited.
    dragStep(drag(false, false, true, QPoint(0, -100)));
    // 10 + 1.6 = 11.6: per pixel the dolly goes twice as far as the pan.
    EXPECT_NEAR(distance(), 10.f + 2.f * 100.f * 10.f * 0.4f / 500.f, 1e-3);
    // A long drag towards the centre stops at 2.
    for (int y = 0; y < 5000; y += 250)
        step(drag(false, false, true, QPoint(0, y)));
    EXPECT_NEAR(distance(), 2.f, 1e-4);
    // The camera stands at 2, now inside the new limit. The next inward drag moves it out to 5
    // instead of leaving it where it was.
    controller.setZoomInLimit(5.f);
    step(drag(false, false, true, QPoint(0, 5200)));
    EXPECT_NEAR(distance(), 5.f, 1e-4);
}

TEST_F(OrbitFixture, ShiftRightDragTurnsTheEnvironmentByAtMostDt)
{
    QSignalSpy rotation(&controller, &QQOrbitCameraController::environmentRotationChanged);
    const QVector3D before = camera->position();
    OrbitFrameInput turn = drag(false, false, true, QPoint(400, 0));
    turn.shift = true;
    turn.mouseX = 25.f;
    dragStep(turn, 0.05f);
    // The values fit a motion cut to 1 and multiplied by the time step: 1 * 0.05 first, then -0.5
    // * 0.1, which brings the rotation back to 0.
    EXPECT_FLOAT_EQ(controller.environmentRotation(), 0.05f);
    turn.mouseX = -0.5f;
    step(turn, 0.1f);
    EXPECT_FLOAT_EQ(controller.environmentRotation(), 0.f);
    EXPECT_EQ(rotation.count(), 2);
    turn.mouseX = 0.f;
    step(turn, 0.1f);
    EXPECT_EQ(rotation.count(), 2);
    EXPECT_EQ(camera->position(), before); // no dolly while turning
}

TEST_F(OrbitFixture, OrthographicFrustumFollowsTheDistance)
{
    struct Case {
        float distance;
        float halfHeight;
        float tolerance;
    };
    // The half height is no fixed share of the distance: 0.135 of it at 0.01, a quarter at 2, 0.49
    // at 10 and half at 100.
    const Case cases[] = {{2.f, 0.5f, 1e-6f}, {10.f, 4.9f, 0.02f}, {0.01f, 0.01f * 0.135f, 1e-4f}, {100.f, 50.f, 1e-3f}};
    for (const Case& c : cases) {
        camera->setPosition(QVector3D(0, 0, c.distance));
        // A frame without buttons or wheel is enough to refit the frustum to a camera moved from
        // outside.
        step(OrbitFrameInput{});
        EXPECT_NEAR(camera->top(), c.halfHeight, c.tolerance) << c.distance;
        EXPECT_FLOAT_EQ(camera->bottom(), -camera->top());
        EXPECT_NEAR(camera->right(), camera->top() * 16.f / 9.f, 1e-5);
        EXPECT_FLOAT_EQ(camera->left(), -camera->right());
    }
}

TEST_F(OrbitFixture, ZeroHeightOrRatioMovesNothing)
{
    // The first pass has no height, the second a height of 500 but no pixel ratio.
    for (int which = 0; which < 2; ++which) {
        controller.setViewportHeight(which == 0 ? 0 : 500);
        controller.setScreenPixelRatio(which == 0 ? 1 : 0);
        const QVector3D position = camera->position();
        const QVector3D centre = camera->viewCenter();
        // The cursor goes to y = 200 and then to y = 500, so both passes contain a real motion
        // that could have moved the camera.
        dragStep(drag(true, true, true, QPoint(300, 200 + which * 300)));
        EXPECT_EQ(camera->position(), position);
        EXPECT_EQ(camera->viewCenter(), centre);
        EXPECT_TRUE(std::isfinite(camera->top()));
    }
}
