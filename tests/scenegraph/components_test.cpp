// Entity components: locations and their chains, camera parameters with their
// refusals and warnings, and mesh displays.
#include "SceneFixtures.h"

#include "scenegraph/Entity.h"
#include "scenegraph/EntityComponent.h"

#include "core/logging/Log.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Tev::SceneGraph;
using namespace SceneTest;

// The setters run with a file delegate pushed, then the log file is read back and compared line by
// line, so the wording, number and order of the warnings are all fixed.
TEST(CameraComponent, RefusedValuesWriteTheirWarningToTheLogFileAndChangeNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString logPath = folder.filePath(QStringLiteral("scene.log"));
    Entity entity(QStringLiteral("camera"));
    auto* camera = new CameraComponent(&entity);
    entity.setCamera(camera);
    QSignalSpy changes(camera, &CameraComponent::parameterChanged);

    struct Case {
        std::function<bool()> set;
        QString warning;
    };
    // The limits in the texts are the camera's defaults, near 0.01 and far 1000. A near clip equal
    // to the far clip is refused too. The pair (1, 1) is reported with the current near of 0.01,
    // not with the one passed in.
    const std::vector<Case> cases{
        {[&] { return camera->setProjectionType(2); }, "Invalid projection type (2)"},
        {[&] { return camera->setNearClip(1000.f); },
         "Can't set a Near Clip distance higher than Far Clip distance (Far=1000)"},
        {[&] { return camera->setFarClip(0.005f); },
         "Can't set a Far Clip distance lower than Near Clip distance (Near=0.01)"},
        {[&] { return camera->setDistToTarget(-2.5f); }, "Can't set a negative dist to target (-2.5)"},
        {[&] { return camera->setClipDistances(1.f, 1.f); },
         "Can't set a Far Clip distance lower than Near Clip distance (Near=0.01)"},
        {[&] { return camera->setZoomFactor(0.f); }, "Can't set a negative or null zoom factor (0)"},
        {[&] { return camera->setZoomFactor(-1.f); }, "Can't set a negative or null zoom factor (-1)"},
        {[&] { return camera->setFocalLength(-0.125f); }, "Can't set a negative focale dist (-0.125)"},
        {[&] { return camera->setApertureWidth(-36.f); }, "Can't set a negative aperture width (-36)"},
    };
    {
        // The block ends before the file is opened for reading, so the delegate is already popped
        // and this reference to it released.
        auto sink = Tev::Core::Log::AbstractDelegateSPtr(new Tev::Core::Log::LogToFileDelegate(logPath));
        Tev::Core::Log::ScopedPushLogDelegate pushed(sink);
        for (const Case& c : cases)
            EXPECT_FALSE(c.set()) << c.warning.toStdString();
    }
    EXPECT_EQ(camera->parameters(), CameraParameters());
    EXPECT_EQ(changes.count(), 0);

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    QStringList expected;
    for (const Case& c : cases)
        expected << QStringLiteral("[WARNING][SceneGraph/Camera] ") + c.warning;
    QStringList warnings;
    // Other categories are skipped, and whatever precedes the level tag is cut off. A camera line
    // without that tag would be kept whole and fail the comparison.
    for (const QString& line : lines) {
        if (line.contains(QStringLiteral("[SceneGraph/Camera]")))
            warnings << line.mid(line.indexOf(QStringLiteral("[WARNING]")));
    }
    EXPECT_EQ(warnings, expected);
}

TEST(CameraComponent, AcceptedValuesEmitTheirParameter)
{
    Entity entity(QStringLiteral("camera"));
    CameraComponent camera(&entity);
    QSignalSpy changes(&camera, &CameraComponent::parameterChanged);
    // Returns the parameter ids signalled since the last call and clears the spy, so each check
    // covers only the steps just before it.
    auto emitted = [&changes] {
        std::vector<int> ids;
        for (const auto& call : changes)
            ids.push_back(call.at(0).toInt());
        changes.clear();
        return ids;
    };

    EXPECT_TRUE(camera.setProjectionType(3));
    EXPECT_TRUE(camera.setNearClip(999.5f));
    EXPECT_EQ(emitted(), (std::vector<int>{1, 3}));
    // The new far of 500 lies below the near of 999.5 set above, so the two values have to be
    // judged as a pair. Both change, and each emits its own id.
    EXPECT_TRUE(camera.setClipDistances(0.01f, 500.f));
    EXPECT_EQ(emitted(), (std::vector<int>{3, 4}));
    // False here means unchanged, not refused; no id for this call shows up in the next check.
    EXPECT_FALSE(camera.setClipDistances(0.01f, 500.f));
    // Zero is allowed for target distance and focal length; only negative values are refused.
    EXPECT_TRUE(camera.setDistToTarget(0.f));
    EXPECT_TRUE(camera.setFocalLength(0.f));
    EXPECT_TRUE(camera.setResolution(640, 480));
    EXPECT_FALSE(camera.setResolution(640, 480));
    EXPECT_EQ(emitted(), (std::vector<int>{6, 8, 13}));

    EXPECT_TRUE(camera.resetParameters());
    // Id 0 stands for all parameters at once, in place of one signal for each.
    EXPECT_EQ(emitted(), (std::vector<int>{0}));
    // Half the aperture width, 18, over the focal length of 24 gives 2 * atan(0.75) = 73.74
    // degrees.
    EXPECT_NEAR(horizontalFieldOfView(camera.parameters()), 2.0 * std::atan2(18.0, 24.0) * 180.0 / M_PI, 1e-4);
    EXPECT_NEAR(horizontalFieldOfView(camera.parameters()), 73.74f, 0.01f);
    // The vertical angle is the horizontal one scaled by height over width, 73.74 * 100 / 200 =
    // 36.87, and not the result of scaling the tangent, which would be about 41.1.
    EXPECT_NEAR(verticalFieldOfView(camera.parameters(), 200.f, 100.f), 73.74f / 2.f, 0.01f);
    // Setting an angle changes the focal length alone: 18 / tan(45 degrees) = 18.
    EXPECT_TRUE(camera.setFieldOfView(90.f));
    EXPECT_FLOAT_EQ(camera.parameters().focalLength, 18.f);
    EXPECT_EQ(emitted(), (std::vector<int>{8}));
}

TEST(CameraComponent, CopiesOnlyFromAnotherCamera)
{
    Entity entity(QStringLiteral("e"));
    CameraComponent camera(&entity);
    CameraComponent other(&entity);
    LocationComponent location(&entity);
    other.setZoomFactor(4.f);
    other.setFocalLength(50.f);
    QSignalSpy changes(&camera, &CameraComponent::parameterChanged);
    // A component of another kind and a null source are both ignored without a signal.
    camera.copyParametersFrom(&location);
    camera.copyParametersFrom(nullptr);
    EXPECT_EQ(changes.count(), 0);
    camera.copyParametersFrom(&other);
    // Two parameters differ, but the copy reports itself once, with id 0.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 0);
    EXPECT_EQ(camera.parameters(), other.parameters());
    QSignalSpy locationChanges(&location, &LocationComponent::parameterChanged);
    location.copyParametersFrom(&camera);
    EXPECT_EQ(locationChanges.count(), 0);
}

TEST(LocationComponent, WorldMatrixFollowsTheParentChainWithoutSignals)
{
    Entity parentEntity(QStringLiteral("parent"));
    Entity childEntity(QStringLiteral("child"));
    auto* parent = new LocationComponent(&parentEntity);
    auto* child = new LocationComponent(&childEntity);
    parentEntity.setLocation(parent);
    childEntity.setLocation(child);

    QSignalSpy childChanges(child, &LocationComponent::parameterChanged);
    child->setLocalMatrix(Matrix4::translation(0, 0, 5));
    child->setLocalMatrix(Matrix4::translation(0, 0, 5));
    child->setParent(parent);
    // Three calls but two signals: one for the first matrix and one for the new parent, as the
    // repeated matrix changes nothing.
    EXPECT_EQ(childChanges.count(), 2);
    childChanges.clear();

    Matrix4 turn; // a quarter turn about z
    turn(0, 0) = 0;
    turn(0, 1) = -1;
    turn(1, 0) = 1;
    turn(1, 1) = 0;
    // The turn applies before the translation. Point (1,0,0) becomes (1,0,5) through the child,
    // (0,1,5) after the turn and (1,3,8) after the move.
    parent->setLocalMatrix(Matrix4::translation(1, 2, 3) * turn);
    const Matrix4 world = child->worldMatrix();
    EXPECT_EQ(world.mapPoint(1, 0, 0), (std::array<float, 3>{1, 3, 8}));
    EXPECT_EQ(childEntity.display(), nullptr);
    // The qualified call bypasses the override and must reach the same matrix through the base
    // class.
    EXPECT_EQ(child->EntityComponent::worldMatrix(), world);
    // Moving the parent changes the child's world matrix without telling the child's listeners;
    // code that depends on it has to watch the parent too.
    EXPECT_EQ(childChanges.count(), 0);
}

TEST(MeshDisplayComponent, ReportsItsMeshAndItsSubmeshFlags)
{
    Entity entity(QStringLiteral("cube"));
    auto* display = new MeshDisplayComponent(&entity);
    entity.setDisplay(display);
    // The mesh display and its base class each have a parameterChanged signal of their own, so
    // each needs its own spy.
    QSignalSpy changes(display, &MeshDisplayComponent::parameterChanged);
    QSignalSpy flagChanges(display, &DisplayComponent::parameterChanged);
    EXPECT_FALSE(display->hasUVs());
    EXPECT_EQ(display->renderFlags(), 0u);
    EXPECT_FALSE(display->boundingBox(Matrix4::identity()).isValid());

    auto mesh = makeCube(CubeCorners::PerFace, true);
    display->setMesh(mesh);
    display->setMesh(mesh);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(display->hasUVs());
    mesh->setSubmeshRenderFlags(0x1, 0);
    // Only the first of the two sub-meshes carries 0x1, and the combined value then has bit 30 set
    // beside it.
    EXPECT_EQ(display->renderFlags(), 0x40000001u);
    display->setRenderFlags(0x2);
    // Setting flags on the display replaces the combined value; neither 0x1 nor bit 30 remains.
    EXPECT_EQ(display->renderFlags(), 0x2u);

    MeshDisplayComponent other(&entity);
    other.setAuxiliaryFlag(false);
    other.setAuxiliaryFloat(2.5f);
    changes.clear();
    display->copyParametersFrom(&other);
    // This spy is not cleared, so the single signal is counted over the whole test.
    EXPECT_EQ(flagChanges.count(), 1);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 3);
    // The source has no mesh, and copying its parameters must leave the mesh of the target in
    // place.
    EXPECT_EQ(display->mesh(), mesh);
}
