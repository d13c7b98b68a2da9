// Visiting scenes: filtered visits, UDIM marks, scene information, and the
// saved scene state with its byte form.
#include "SceneFixtures.h"

#include "scenegraph/Entity.h"
#include "scenegraph/EntityComponent.h"
#include "scenegraph/Scene.h"
#include "scenegraph/SceneVisitors.h"
#include "support/WarningCapture.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <random>

using namespace Tev::SceneGraph;
using namespace SceneTest;

namespace {

// Gives the expected bytes for comparison with saveState(). The layout depends on the stream's
// version, which is left at its default here, so changing it would alter every expected byte
// array.
QByteArray serialised(const QVariantMap& map)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << map;
    return bytes;
}

// A scene of `meshes` entities with a cube each, an entity without a display
// in front of them.
QSharedPointer<Scene> makeScene(int meshes, bool twoMaterials = true)
{
    auto scene = QSharedPointer<Scene>::create();
    scene->addEntity(Entity::SPtr(new Entity(QStringLiteral("empty"))));
    // Entity 0 is the one without a display, so the cubes have the indices 1 to meshes, and
    // "cube0" is entity 1.
    for (int i = 0; i < meshes; ++i) {
        Entity::SPtr entity(new Entity(QStringLiteral("cube%1").arg(i)));
        auto* display = new MeshDisplayComponent(entity.data());
        display->setMesh(makeCube(CubeCorners::PerFace, twoMaterials));
        entity->setDisplay(display);
        scene->addEntity(entity);
    }
    return scene;
}

// Gives write access to a sub-mesh even through a const scene, since the way there leads over
// pointers. The entity must be 1 or higher in these scenes, because entity 0 has no display to
// follow.
Submesh& submeshOf(const Scene& scene, int entity, int index)
{
    auto* display = static_cast<MeshDisplayComponent*>(scene.entities().at(entity)->display());
    return *display->mesh()->submeshes().at(static_cast<std::size_t>(index));
}

using Tev::Test::WarningCapture;

// Puts all callbacks into one list, so a comparison checks their order and nesting as well as
// which ones came. The inherited constructors take the flag mask and the UV set.
class RecordingVisitor : public AbstractFilteredSceneVisitor {
public:
    using AbstractFilteredSceneVisitor::AbstractFilteredSceneVisitor;
    void enterMeshDisplay(MeshDisplayComponent*, int uv) override { calls << QStringLiteral("mesh uv%1").arg(uv); }
    void enterEntity(Entity* e, int n) override { calls << QStringLiteral("entity %1 %2").arg(n).arg(e->name()); }
    void visitSubmesh(Submesh* s, int i) override { calls << QStringLiteral("sub %1 %2").arg(i).arg(s->materialId); }
    QStringList calls;
};

} // namespace

TEST(SceneState, SavedBytesAreTheQtSerialisationOfTheStateMap)
{
    auto scene = makeScene(2, false);
    // Each cube has one of its two properties changed. The expected state therefore also shows the
    // untouched values: flags 0x40000000 in the first, an invalid colour in the second.
    submeshOf(*scene, 1, 0).color = QColor(10, 20, 30);
    submeshOf(*scene, 2, 0).renderFlags = 0x5;

    // The flags must be a uint, because QVariant writes its type along with the value and an int
    // would give other bytes.
    auto sub = [](const QColor& color, uint flags) {
        return QVariantMap{{QStringLiteral("color"), color}, {QStringLiteral("renderFlags"), flags}};
    };
    // The entity without a display is entity 0 of the visit.
    QVariantMap entities;
    // Both levels are keyed by index written as text, first the entity and then the sub-mesh. The
    // map sorts its keys, so the order of insertion has no effect on the bytes.
    entities.insert(QStringLiteral("1"), QVariantMap{{QStringLiteral("0"), sub(QColor(10, 20, 30), 0x40000000u)}});
    entities.insert(QStringLiteral("2"), QVariantMap{{QStringLiteral("0"), sub(QColor(), 0x5u)}});
    QVariantMap state{{QStringLiteral("version"), 1}, {QStringLiteral("entities"), entities}};
    EXPECT_EQ(scene->saveState(), serialised(state));
    // With no mesh to describe, the state is an empty map without even a version, which is why
    // restoring it further down reports version -1.
    EXPECT_EQ(makeScene(0)->saveState(), serialised(QVariantMap()));
}

TEST(SceneState, AStateSavedToAFileRestoresIntoAFreshScene)
{
    auto scene = makeScene(2);
    submeshOf(*scene, 1, 1).color = Qt::magenta;
    submeshOf(*scene, 2, 0).renderFlags = 0x3;
    submeshOf(*scene, 2, 1).color = QColor(1, 2, 3, 4);
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("scene.state")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(scene->saveState());
    // The same QFile is opened again for reading, so it has to be closed first; closing also
    // writes out buffered data.
    file.close();

    // The state names entities and sub-meshes by index alone, so the new scene is built with the
    // same structure.
    auto fresh = makeScene(2);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    fresh->restoreState(file.readAll());
    for (int entity : {1, 2}) {
        for (int index : {0, 1}) {
            EXPECT_EQ(submeshOf(*fresh, entity, index).color, submeshOf(*scene, entity, index).color);
            EXPECT_EQ(submeshOf(*fresh, entity, index).renderFlags, submeshOf(*scene, entity, index).renderFlags);
        }
    }
}

TEST(SceneState, ForeignOrDamagedBytesWarnAndRestoreWhatTheyHold)
{
    WarningCapture capture;
    // The message list is static and may hold warnings from earlier, which would upset the exact
    // count below.
    WarningCapture::messages().clear();
    auto scene = makeScene(1);
    submeshOf(*scene, 1, 0).color = Qt::green;
    scene->restoreState(makeScene(0)->saveState());
    ASSERT_EQ(WarningCapture::messages().size(), 1);
    EXPECT_EQ(WarningCapture::messages().front(),
              QStringLiteral("WARNING: Scene::restoreState wrong state version (got -1 expected 1 )"));
    EXPECT_EQ(submeshOf(*scene, 1, 0).color, QColor(Qt::green));

    // Without "renderFlags" the flags stay and the colour is still taken.
    QVariantMap entities{{QStringLiteral("1"),
                          QVariantMap{{QStringLiteral("0"), QVariantMap{{QStringLiteral("color"), QColor(Qt::blue)}}}}}};
    const QByteArray bytes =
        serialised(QVariantMap{{QStringLiteral("version"), 1}, {QStringLiteral("entities"), entities}});
    // This differs from the default flags, so a restore that reset them could be told from one
    // that left them alone.
    submeshOf(*scene, 1, 0).renderFlags = 0x9;
    scene->restoreState(bytes);
    EXPECT_EQ(submeshOf(*scene, 1, 0).color, QColor(Qt::blue));
    EXPECT_EQ(submeshOf(*scene, 1, 0).renderFlags, 0x9u);

    // Truncated and mutated states never crash and never touch more than the
    // sub-meshes that exist.
    auto source = makeScene(3);
    for (int e = 1; e <= 3; ++e)
        submeshOf(*source, e, 1).color = QColor(e, e, e);
    const QByteArray saved = source->saveState();
    // The fixed seed repeats the same sequence in each run, so a failing round can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        // The + 1 lets the cut fall anywhere from no bytes to the full length. Odd rounds discard
        // the cut and overwrite up to four bytes of the whole state instead.
        QByteArray damaged = saved.left(static_cast<int>(random() % static_cast<unsigned>(saved.size() + 1)));
        if (round % 2 == 1) {
            damaged = saved;
            for (int flips = 0; flips < 4; ++flips)
                damaged[static_cast<int>(random() % static_cast<unsigned>(damaged.size()))] = static_cast<char>(random());
        }
        // A new scene for each round keeps the effects of one damaged state out of the next. Its
        // three cubes and the empty entity make the four expected below.
        auto target = makeScene(3);
        target->restoreState(damaged);
        EXPECT_EQ(target->entities().size(), 4);
    }
}

TEST(SceneVisitors, FilteredVisitsCountEntitiesAndSkippedSubmeshes)
{
    auto scene = makeScene(2);
    submeshOf(*scene, 2, 1).renderFlags = 0x1;
    RecordingVisitor all;
    scene->accept(all);
    EXPECT_EQ(all.calls, (QStringList{"entity 0 empty", "entity 1 cube0", "mesh uv-1", "sub 0 wood", "sub 1 metal",
                                      "entity 2 cube1", "mesh uv-1", "sub 0 wood", "sub 1 metal"}));

    // Only sub-mesh 1 of entity 2 has bit 0x1; the others have 0x40000000, which shares no bit
    // with the mask. The first mesh is therefore not entered at all, but its entity is, so entity
    // numbers stay the same under any filter, and the sub-mesh keeps its index 1.
    RecordingVisitor masked(0x1, -1);
    scene->accept(masked);
    EXPECT_EQ(masked.calls, (QStringList{"entity 0 empty", "entity 1 cube0", "entity 2 cube1", "mesh uv-1",
                                         "sub 1 metal"}));

    // The mask lets everything through, but the cubes have no UV set 1, so no mesh is entered.
    RecordingVisitor secondUvSet(-1, 1);
    scene->accept(secondUvSet);
    EXPECT_EQ(secondUvSet.calls, (QStringList{"entity 0 empty", "entity 1 cube0", "entity 2 cube1"}));
}

TEST(SceneVisitors, UdimMarksAndQueries)
{
    auto scene = makeScene(2);
    EXPECT_FALSE(isUdim(nullptr));
    EXPECT_FALSE(isUdim(scene.data()));
    auto* display = static_cast<MeshDisplayComponent*>(scene->entities().at(2)->display());
    // One marked mesh out of two is enough for the whole scene to count as UDIM. The visitor below
    // clears the mark again.
    display->mesh()->setUdim(true);
    EXPECT_TRUE(isUdim(scene.data()));
    MarkAsUdimVisitor unmark(false);
    scene->accept(unmark);
    EXPECT_FALSE(isUdim(scene.data()));
}

TEST(SceneVisitors, SceneInformationGroupsSubmeshesByMaterial)
{
    auto scene = makeScene(1);
    auto* display = static_cast<MeshDisplayComponent*>(scene->entities().at(1)->display());
    // Renames the "metal" half, so both sub-meshes share one material and should form a single
    // entry.
    display->mesh()->setSubmeshMaterialId(QStringLiteral("wood"), 1);
    submeshOf(*scene, 1, 0).color = Qt::red;
    submeshOf(*scene, 1, 1).color = Qt::blue;
    SceneInfoVisitor visitor;
    scene->accept(visitor);
    const SceneInfo& info = visitor.info();
    EXPECT_EQ(info.vertexCount, 24u);
    EXPECT_EQ(info.faceCount, 12u);
    ASSERT_EQ(info.materials.size(), 1);
    // The two sub-meshes disagree on the colour, and the first one visited decides.
    EXPECT_EQ(info.materials.front()->color, QColor(Qt::red));
    UvTileSet tiles;
    EXPECT_TRUE(info.uvTiles(std::string("wood"), 0, tiles));
    // The entry covers both halves of the cube, so its tiles are those of all six faces.
    EXPECT_EQ(tiles, (UvTileSet{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    UvTileSet untouched{{9, 9}};
    // Neither an unknown UV set nor a material that no sub-mesh uses any more adds to the caller's
    // set.
    EXPECT_FALSE(info.uvTiles(QStringLiteral("wood"), 1, untouched));
    EXPECT_FALSE(info.uvTiles(QStringLiteral("metal"), 0, untouched));
    EXPECT_EQ(untouched.size(), 1u);
    EXPECT_EQ(info.uvSetIndices(), std::vector<uint64_t>{0});
}
