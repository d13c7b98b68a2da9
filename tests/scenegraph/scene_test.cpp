// Scenes and entities: the entity list with its signals and revisions, boxes
// cached per world matrix, display names and parameter copies.
#include "SceneFixtures.h"

#include "scenegraph/Entity.h"
#include "scenegraph/EntityComponent.h"
#include "scenegraph/Scene.h"

#include "core/values/MetadataDict.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Tev::SceneGraph;
using namespace SceneTest;

namespace {

// The shared pointer owns the entity from the start. Components are given the raw data() pointer,
// so tests have to keep a handle, or a scene holding one, for as long as they use them.
Entity::SPtr makeEntity(const QString& name)
{
    return Entity::SPtr(new Entity(name));
}

// A camera entity with a location, and a cube entity whose location hangs
// below the camera's.
struct TwoEntityScene {
    TwoEntityScene()
    {
        camera = makeEntity(QStringLiteral("camera"));
        cameraLocation = new LocationComponent(camera.data());
        camera->setLocation(cameraLocation);
        camera->setCamera(new CameraComponent(camera.data()));

        cube = makeEntity(QStringLiteral("cube"));
        auto* location = new LocationComponent(cube.data());
        // The link is between the locations, not the entities: moving cameraLocation changes the
        // cube's world matrix although nothing is called on the cube.
        location->setParent(cameraLocation);
        cube->setLocation(location);
        auto* display = new MeshDisplayComponent(cube.data());
        display->setMesh(makeCube(CubeCorners::PerFace));
        cube->setDisplay(display);

        scene.addEntity(camera);
        scene.addEntity(cube);
    }

    Scene scene;
    Entity::SPtr camera;
    Entity::SPtr cube;
    // A plain pointer to the location in the camera entity's slot, kept so that tests can move
    // both entities. It is usable only while that entity lives and keeps this location.
    LocationComponent* cameraLocation;
};

} // namespace

TEST(Scene, BoxFollowsTheParentLocationAndSkipsEntitiesWithoutDisplay)
{
    TwoEntityScene s;
    // Without a display the camera's box is invalid, and the scene's box has to leave it out when
    // it combines the entities.
    EXPECT_FALSE(s.camera->boundingBox().isValid());
    BoundingBox box = s.scene.boundingBox();
    ASSERT_TRUE(box.isValid());
    EXPECT_EQ(box.minimum, (std::array<float, 3>{-1, -1, -1}));
    EXPECT_EQ(box.maximum, (std::array<float, 3>{1, 1, 1}));

    // The cube's box was cached for the old world matrix, so this change of the parent must make
    // it stale. The range -1 to 1 moves by (1, 2, 3) to 0 to 2, 1 to 3 and 2 to 4.
    s.cameraLocation->setLocalMatrix(Matrix4::translation(1, 2, 3));
    box = s.scene.boundingBox();
    EXPECT_EQ(box.minimum, (std::array<float, 3>{0, 1, 2}));
    EXPECT_EQ(box.maximum, (std::array<float, 3>{2, 3, 4}));

    // Changing the mesh does not refresh the box; replacing the display does.
    auto* display = static_cast<MeshDisplayComponent*>(s.cube->display());
    Mesh::SPtr small = std::make_shared<Mesh>();
    small->setPositions(float3Buffer({{0, 0, 0}}));
    display->setMesh(small);
    // The world matrix is the same as before, so the cached box of the full cube is still
    // returned.
    EXPECT_EQ(s.cube->boundingBox().maximum, (std::array<float, 3>{2, 3, 4}));
    auto* replacement = new MeshDisplayComponent(s.cube.data());
    replacement->setMesh(small);
    s.cube->setDisplay(replacement);
    // The new mesh is a single point at the origin, which the parent's translation puts at (1, 2,
    // 3).
    EXPECT_EQ(s.cube->boundingBox().maximum, (std::array<float, 3>{1, 2, 3}));

    Scene empty;
    EXPECT_FALSE(empty.boundingBox().isValid());
}

TEST(Scene, StructuralChangesSignalAndRenewTheRevision)
{
    Scene scene;
    QSignalSpy added(&scene, &Scene::entityAdded);
    QSignalSpy removed(&scene, &Scene::entityRemoved);
    QByteArray revision = scene.revision();
    EXPECT_TRUE(revision.startsWith('{'));

    // Clearing counts as a structural change even when the scene is already empty: the revision is
    // new although no entity signal is sent.
    scene.clear();
    EXPECT_NE(scene.revision(), revision);
    EXPECT_EQ(added.count() + removed.count(), 0);

    auto twice = makeEntity(QStringLiteral("twice"));
    // Duplicates are kept, so the list is twice, other, twice, with one signal for each entry.
    scene.addEntities({twice, makeEntity(QStringLiteral("other")), twice});
    EXPECT_EQ(scene.entities().size(), 3);
    EXPECT_EQ(added.count(), 3);
    revision = scene.revision();
    // Only the first occurrence goes. The list becomes other, twice, which is why the entity is
    // still contained and now found at index 1.
    scene.removeEntity(twice);
    EXPECT_NE(scene.revision(), revision);
    EXPECT_EQ(scene.indexOf(twice), 1);
    EXPECT_TRUE(scene.contains(twice));

    revision = scene.revision();
    // An entity that is not in the list changes nothing, so the revision stays. An index past the
    // end, as in the next call, is ignored too.
    scene.removeEntity(makeEntity(QStringLiteral("stranger")));
    EXPECT_EQ(scene.revision(), revision);
    scene.removeEntityAt(7);
    EXPECT_EQ(scene.entities().size(), 2);

    // Parameter changes leave the revision alone.
    EXPECT_FALSE(scene.setUnitScale(0.0));
    // The return value says that the scale was accepted, not that it changed: 1.0 is what a new
    // scene already has, whereas 0.0 is refused.
    EXPECT_TRUE(scene.setUnitScale(1.0));
    EXPECT_TRUE(scene.setUnitScaleRecursive(0.01));
    EXPECT_EQ(scene.unitScale(), 0.01);
    EXPECT_EQ(scene.entities().front()->unitScale(), 0.01);
    EXPECT_EQ(scene.revision(), revision);
}

TEST(Scene, RemovedEntitiesStayAliveWhileTheirSignalsRun)
{
    Scene scene;
    bool deleted = false;
    {
        // The block ends the life of this local handle, so that the scene holds the last reference
        // and its removal decides when the entity is deleted.
        auto entity = makeEntity(QStringLiteral("last"));
        QObject::connect(entity.data(), &QObject::destroyed, [&deleted] { deleted = true; });
        scene.addEntity(entity);
    }
    QStringList seen;
    // The handlers note names as text. Storing the shared pointer would keep the entity alive and
    // spoil the check on deletion.
    QObject::connect(&scene, &Scene::entityAboutToBeRemoved,
                     [&](const Entity::SPtr& e) { seen << QStringLiteral("about:") + e->name(); });
    QObject::connect(&scene, &Scene::entityRemoved, [&](const Entity::SPtr& e) {
        // The mark would appear if the entity had already been destroyed when entityRemoved is
        // sent. The expected list has none, so the scene must hold a reference until the signal
        // has run.
        seen << QStringLiteral("removed:") + e->name() + (deleted ? "!" : "");
    });
    scene.clear();
    EXPECT_EQ(seen, (QStringList{"about:last", "removed:last"}));
    EXPECT_TRUE(deleted);
}

TEST(Scene, EntitiesAreFoundByExactName)
{
    Scene scene;
    auto unnamed = makeEntity(QStringLiteral(""));
    auto first = makeEntity(QStringLiteral("a"));
    scene.addEntities({first, makeEntity(QStringLiteral("a")), unnamed});
    // Qt treats a null and an empty QString as equal, so plain comparison would find the unnamed
    // entity here. A null name must find nothing, while an empty one finds the entity whose name
    // is empty.
    EXPECT_FALSE(scene.entityByName(QString()));
    EXPECT_EQ(scene.entityByName(QStringLiteral("")), unnamed);
    // Two entities are called "a"; the one added first is returned.
    EXPECT_EQ(scene.entityByName(QStringLiteral("a")), first);
    EXPECT_FALSE(scene.entityByName(QStringLiteral("A")));
}

TEST(Entity, DisplayNamePrefersTheLabelThenTheNameOfAnEntityWithComponents)
{
    Entity bare(QStringLiteral("bare"));
    // The name alone is not enough: an entity without components or label shows the generic text.
    EXPECT_EQ(bare.displayName(), QStringLiteral("Entity"));
    Entity located(QStringLiteral("located"));
    located.setLocation(new LocationComponent(&located));
    EXPECT_EQ(located.displayName(), QStringLiteral("located"));
    Entity unnamed(QString{});
    unnamed.setCamera(new CameraComponent(&unnamed));
    EXPECT_EQ(unnamed.displayName(), QStringLiteral("Entity"));
    // A label wins even though this entity still has no components.
    bare.setLabel(QStringLiteral("Plane"));
    EXPECT_EQ(bare.displayName(), QStringLiteral("Plane"));
}

TEST(Entity, HandingASlotItsOwnComponentKeepsIt)
{
    Entity entity(QStringLiteral("e"));
    auto* location = new LocationComponent(&entity);
    entity.setLocation(location);
    entity.setLocation(location);
    ASSERT_EQ(entity.location(), location);
    // Writing through the pointer matters here. If the second setLocation() had deleted the
    // component before storing it again, the comparison above could still pass, but this call
    // would touch freed memory.
    location->setLocalMatrix(Matrix4::translation(1, 1, 1));
    auto* display = new MeshDisplayComponent(&entity);
    entity.setDisplay(display);
    entity.setDisplay(display);
    EXPECT_EQ(entity.display(), display);
    entity.setDisplay(nullptr);
    EXPECT_EQ(entity.display(), nullptr);
}

TEST(Entity, ForwardsMetadataChanges)
{
    Entity entity(QStringLiteral("e"));
    QSignalSpy spy(&entity, &Entity::metaDataChanged);
    // The signal is raised on the metadata object itself, so the test covers the entity's
    // connection to it without changing a value.
    emit entity.metadata()->metaDataChanged(QStringLiteral("key"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("key"));
}

TEST(Scene, CopiesParametersToSameNamedEntities)
{
    TwoEntityScene target;
    TwoEntityScene source;
    auto* sourceCamera = source.camera->camera();
    sourceCamera->setZoomFactor(3.f);
    source.camera->setAuxiliaryFlag(false);
    source.cube->setUnitScale(0.5);
    static_cast<MeshDisplayComponent*>(source.cube->display())->setAuxiliaryIntB(7);
    source.scene.setUnitScale(0.25);
    auto extra = makeEntity(QStringLiteral("extra"));
    // The source has no entity of this name, so the flag set here must survive the copy.
    extra->setAuxiliaryFlag(false);
    target.scene.addEntity(extra);

    QSignalSpy entityChanges(target.camera.data(), &Entity::parameterChanged);
    target.scene.copyParametersFrom(source.scene);
    EXPECT_EQ(target.camera->camera()->parameters().zoomFactor, 3.f);
    EXPECT_FALSE(target.camera->auxiliaryFlag());
    // The zoom factor in the camera component and the flag on the entity both changed, yet the
    // entity itself signals once.
    EXPECT_EQ(entityChanges.count(), 1);
    EXPECT_EQ(target.cube->unitScale(), 0.5);
    EXPECT_EQ(static_cast<MeshDisplayComponent*>(target.cube->display())->auxiliaryIntB(), 7);
    // The scene's own scale is left out of the copy: it stays 1.0 although the source has 0.25,
    // while the cube's 0.5 is taken over.
    EXPECT_EQ(target.scene.unitScale(), 1.0);
    EXPECT_FALSE(extra->auxiliaryFlag());
}
