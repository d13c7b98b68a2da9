// A loaded scene's materials keep a scene resource's material map in step:
// the scene information of a real scene graph, turned into the materials the
// map synchronisation reads.
#include "vgrdatacontrol/resources/SceneMaterials.h"

#include "core/commands/CommandManager.h"
#include "data/modifications/DataModifierAsync.h"
#include "data/modifications/ModificationContext.h"
#include "scenegraph/Entity.h"
#include "scenegraph/EntityComponent.h"
#include "scenegraph/Scene.h"
#include "scenegraph/SceneVisitors.h"
#include "vgrdata/content/Package.h"

#include <gtest/gtest.h>

#include <map>

using namespace Tev::SceneGraph;
using namespace Tev::VGRData::Content;

namespace {

// One quad per material, its UVs in the given tiles; two UV sets when asked.
Mesh::SPtr makeQuads(const std::vector<std::pair<QString, std::pair<float, float>>>& quads, bool twoUvSets)
{
    // Every quad has four vertices of its own, so each can carry the UV offset of its material.
    const auto count = static_cast<uint64_t>(4 * quads.size());
    auto positions = Float3Buffer::allocate(count);
    auto uvs = Float2Buffer::allocate(count);
    auto mesh = std::make_shared<Mesh>();
    // The corners stay clear of the tile borders, so a shifted quad lies inside exactly one tile:
    // offset {2, 1} gives u from 2.2 to 2.8 and v from 1.2 to 1.8.
    const float corners[4][2] = {{0.2f, 0.2f}, {0.8f, 0.2f}, {0.8f, 0.8f}, {0.2f, 0.8f}};
    for (uint32_t q = 0; q < quads.size(); ++q) {
        for (uint32_t c = 0; c < 4; ++c) {
            (*positions)[4 * q + c] = {corners[c][0], corners[c][1], float(q)};
            (*uvs)[4 * q + c] = {corners[c][0] + quads[q].second.first, corners[c][1] + quads[q].second.second};
        }
    }
    mesh->setPositions(positions);
    mesh->addUVSet(uvs, {});
    // The second set reuses the same buffer, since the test needs another set and not other
    // coordinates.
    if (twoUvSets)
        mesh->addUVSet(uvs, {});
    // Each quad becomes a submesh of two triangles; quad 1 uses vertices 4, 5, 6 and 4, 6, 7.
    // Submeshes are added in the order of the quads, so q is also the index of the one just added.
    for (uint32_t q = 0; q < quads.size(); ++q) {
        auto triangles = TriangleBuffer::allocate(2);
        (*triangles)[0] = {{4 * q, 4 * q + 1, 4 * q + 2}};
        (*triangles)[1] = {{4 * q, 4 * q + 2, 4 * q + 3}};
        mesh->addSubmesh(triangles);
        mesh->setSubmeshMaterialId(quads[q].first, static_cast<int>(q));
    }
    return mesh;
}

// The visitor reaches a mesh through its entity's display component, so the mesh is wrapped in one
// before the entity joins the scene.
void addMeshEntity(Scene& scene, const Mesh::SPtr& mesh)
{
    Entity::SPtr entity(new Entity(mesh->name()));
    auto* display = new MeshDisplayComponent(entity.data());
    display->setMesh(mesh);
    entity->setDisplay(display);
    scene.addEntity(entity);
}

} // namespace

TEST(SceneMaterials, SceneInformationKeepsTheMaterialMapInStep)
{
    // Two materials over several UDIM tiles; "bark" spans two meshes, one of
    // them with a second UV set.
    Scene scene;
    addMeshEntity(scene, makeQuads({{QStringLiteral("bark"), {0, 0}}, {QStringLiteral("leaf"), {1, 0}},
                                    {QStringLiteral("bark"), {2, 1}}},
                                   false));
    addMeshEntity(scene, makeQuads({{QStringLiteral("bark"), {3, 0}}}, true));
    // One visitor gathers the information over all entities, which is what merges the uses of a
    // material name across meshes.
    SceneInfoVisitor visitor;
    scene.accept(visitor);
    UvTileSet barkTiles;
    ASSERT_TRUE(visitor.info().uvTiles(std::string("bark"), 0, barkTiles));
    // {0, 0} and {2, 1} come from the first mesh and {3, 0} from the second; {1, 0} belongs to
    // "leaf" and must not appear.
    EXPECT_EQ(barkTiles, (UvTileSet{{0, 0}, {3, 0}, {2, 1}}));

    const SceneMaterials materials = Tev::VGRDataControl::sceneMaterials(visitor.info());
    // Three quads use "bark", but materials are merged by name, so two entries remain. The check
    // is fatal because the entries are indexed next.
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0].name, "bark");
    // The meshes have one and two UV sets, and the larger number counts.
    EXPECT_EQ(materials[0].uvSetCount, 2u);
    EXPECT_EQ(materials[1].name, "leaf");
    EXPECT_EQ(materials[1].uvSetCount, 1u);

    // A scene resource that still maps a material the scene lost.
    auto manager = QSharedPointer<Tev::Core::CommandManager>::create();
    Tev::Data::DataModifierAsync modifier(manager);
    PackagesList root;
    auto package = Package::create(QStringLiteral("p"), QString());
    package->content.appendWithoutHistory(
        nullptr, Tev::VGRData::Content::Resource::create(QStringLiteral("s"), "scene", "obj", 1, QStringLiteral("s.obj")));
    root.content.appendWithoutHistory(nullptr, std::move(package));
    // Fetched from the list after the package was moved into it. The cast to a reference throws if
    // create() did not build a scene resource for the type "scene".
    auto& resource = *dynamic_cast<ResourceScene*>(root.content.elementAt(0)->content.elementAt(0));
    auto stale = std::make_unique<SceneMaterialMapEntry>();
    stale->sceneMaterialName.fromString("stone");
    resource.sceneMaterialMap.appendWithoutHistory(nullptr, std::move(stale));

    // Pruning drops "stone", which the scene does not have, and completing adds "bark" and "leaf".
    // Both run in one modification. The materials are captured by value, so the function does not
    // depend on the local variable.
    modifier.modify(
        [materials](ResourceScene& target, Tev::Data::ModificationContext& context) {
            target.pruneMaterialMap(context, materials);
            target.completeMaterialMap(context, materials);
            return true;
        },
        resource, QStringLiteral("Synchronise"), QString());

    // Keyed by name, so the order of the entries in the resource does not matter. The values show
    // one map per UV set: two for "bark", one for "leaf".
    std::map<std::string, std::size_t> uvSetMaps;
    for (std::size_t i = 0; i < resource.sceneMaterialMap.count(); ++i) {
        const auto* entry = resource.sceneMaterialMap.elementAt(i);
        uvSetMaps[entry->sceneMaterialName.value()] = entry->uvSetMaterialMapList.count();
    }
    EXPECT_EQ(uvSetMaps, (std::map<std::string, std::size_t>{{"bark", 2}, {"leaf", 1}}));
}
