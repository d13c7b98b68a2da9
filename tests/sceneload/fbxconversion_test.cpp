// Conversion of single kit meshes, built by hand so that each case shows one
// rule: corners, materials and their names, UV sets and their channel codes,
// attribute modes, bad control-point indices and the finishing work.
#include "image/core/DebugListener.h"
#include "scenegraph/TangentSpaceLibrary.h"
#include "sceneload/fbx/FBXKit.h"
#include "sceneload/fbx/FBXMeshConversion.h"


#include <gtest/gtest.h>

#include <cstring>

using namespace Tev::SceneLoad;
using Tev::SceneGraph::Mesh;

namespace {

// Counts one particular warning during a conversion. The test that uses it only constructs it, so
// it has to exist before convert() is called.
class WarningCounter : public Tev::DebugListener {
public:
    void message(uint32_t level, const char* text, const char*, int32_t) override
    {
        // The whole text must match, line break included; a reworded message would leave the count
        // at 0.
        if (level == Tev::DebugLevelWarning && std::strcmp(text, "Invalid Vertex Index\n") == 0)
            ++invalidIndexWarnings;
    }
    int invalidIndexWarnings = 0;
};

// A cube of 8 corners and 12 triangles with a face normal on every corner.
struct CubeFixture {
    // mesh.node and node.materials are plain pointers into this fixture, so it must stay where it
    // was built; after a move, mesh.node would still point at the old node.
    Kit::Node node;
    Kit::Mesh mesh;
    // Held by pointer, so that a material keeps its address, and node.materials stays valid, when
    // this vector grows.
    std::vector<std::unique_ptr<Kit::Material>> materials;

    CubeFixture()
    {
        // The bits of i are the coordinates: corner 6, binary 110, is (0, 1, 1).
        for (int i = 0; i < 8; ++i)
            mesh.controlPoints.push_back({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1), 0});
        // Two triangles per face: -X, +X, -Y, +Y, -Z, +Z.
        const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
        // Same order as the faces above, since f indexes both tables.
        const Kit::Vector4 faceNormals[6] = {{-1, 0, 0, 0}, {1, 0, 0, 0}, {0, -1, 0, 0},
                                             {0, 1, 0, 0},  {0, 0, -1, 0}, {0, 0, 1, 0}};
        auto normals = std::make_shared<Kit::VectorElement>();
        normals->mapping = Kit::MappingMode::ByPolygonVertex;
        for (int f = 0; f < 6; ++f) {
            // Splits the quad along its 0-2 diagonal: the -X face {0, 4, 6, 2} gives the triangles
            // 0, 4, 6 and 0, 6, 2.
            for (const int corner : {0, 1, 2, 0, 2, 3}) {
                // Checked before the corner is added, so the starts come out as 0, 3, 6 up to 33.
                if (mesh.polygonVertices.size() % 3 == 0)
                    mesh.polygonStarts.push_back(static_cast<int>(mesh.polygonVertices.size()));
                mesh.polygonVertices.push_back(faces[f][corner]);
                // One normal per polygon vertex, 36 in all. Corners of one face agree in position
                // and normal and can be welded; corners of different faces cannot.
                normals->direct.push_back(faceNormals[f]);
            }
        }
        Kit::Layer layer;
        layer.normals = normals;
        mesh.layers.push_back(layer);
        mesh.node = &node;
        node.name = "Cube";
    }

    // The order of the calls decides the index that setPolygonMaterials() refers to: the first
    // material added is 0. The returned reference stays valid when more are added.
    Kit::Material& addMaterial(const QByteArray& name, uint64_t id, bool lambert = true)
    {
        materials.push_back(std::make_unique<Kit::Material>());
        Kit::Material& material = *materials.back();
        material.name = name;
        material.uniqueId = id;
        material.lambertOrPhong = lambert;
        material.diffuse = {0.25, 0.5, 1.0, 1.0};
        node.materials.push_back(&material);
        return material;
    }

    // Every polygon's material index, by polygon.
    void setPolygonMaterials(const std::vector<int>& indices)
    {
        // Needs one entry per polygon, 12 for the cube. Entries may be out of range, which one
        // test uses.
        auto element = std::make_shared<Kit::MaterialElement>();
        element->mapping = Kit::MappingMode::ByPolygon;
        element->index = indices;
        mesh.layers.front().materials = element;
    }

    std::shared_ptr<Kit::UvElement> addUvElement(Kit::Layer& layer)
    {
        // One coordinate per control point, its x and y, with the mapping left at the element's
        // default. The returned element is shared with the layer, so a test can still change its
        // values.
        auto uvs = std::make_shared<Kit::UvElement>();
        for (const auto& point : mesh.controlPoints)
            uvs->direct.push_back({point[0], point[1]});
        layer.uvSets.push_back(uvs);
        return uvs;
    }

    Mesh::SPtr convert(const LoadOptions& options, MaterialTable& table)
    {
        // readMesh() gets this set for work that may go on after it returns, so the wait has to
        // come before a test looks at the mesh.
        MeshTaskSet tasks;
        Mesh::SPtr result = readMesh(mesh, table, options, nullptr, tasks);
        tasks.waitForFinished();
        return result;
    }

    Mesh::SPtr convert(int flags)
    {
        // A new table for every call, so material names start afresh; tests about names shared by
        // several meshes pass their own table.
        MaterialTable table;
        return convert(LoadOptions(flags), table);
    }
};

// Clears both flags, so tangents are neither computed nor read from the mesh.
constexpr int kNoTangents = LoadOptions::All & ~LoadOptions::ComputeTangents & ~LoadOptions::Tangents;

} // namespace

TEST(FBXMeshConversion, CornersAreWeldedAndNormalsReadOrComputed)
{
    CubeFixture cube;
    const Mesh::SPtr read = cube.convert(kNoTangents);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->vertexCount(), 24u); // 36 corners, 4 per face after welding
    ASSERT_TRUE(read->normals());
    ASSERT_EQ(read->submeshes().size(), 1u);
    EXPECT_EQ(read->submeshes()[0]->triangleCount(), 12u);
    EXPECT_EQ(read->name(), QStringLiteral("Cube"));
    EXPECT_EQ(read->boundingBox().minimum, (std::array<float, 3>{0.f, 0.f, 0.f}));
    EXPECT_EQ(read->boundingBox().maximum, (std::array<float, 3>{1.f, 1.f, 1.f}));

    // Without stored normals the ComputeNormals flag decides: set, the mesh still gets normals;
    // cleared, it has no normal array at all.
    cube.mesh.layers.front().normals.reset();
    const Mesh::SPtr computed = cube.convert(kNoTangents);
    ASSERT_TRUE(computed);
    EXPECT_TRUE(computed->normals());
    const Mesh::SPtr none = cube.convert(kNoTangents & ~LoadOptions::ComputeNormals);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->normals());
}

TEST(FBXMeshConversion, MeshWithoutPolygonVerticesGivesNull)
{
    Kit::Mesh empty;
    MaterialTable table;
    MeshTaskSet tasks;
    // A mesh with nothing to convert yields a null pointer, not an empty mesh.
    EXPECT_FALSE(readMesh(empty, table, LoadOptions(), nullptr, tasks));
}

TEST(FBXMeshConversion, SubmeshPerUsedMaterialInAscendingOrder)
{
    CubeFixture cube;
    cube.addMaterial("Red", 11);
    cube.addMaterial("Unused", 12);
    cube.addMaterial("Blue", 13, false);
    // Material 2 first, then 0; a negative and an out-of-range index count for 0.
    cube.setPolygonMaterials({2, 2, 2, 0, 0, 0, 2, 2, -1, 7, 0, 0});
    const Mesh::SPtr mesh = cube.convert(kNoTangents);
    ASSERT_TRUE(mesh);
    // Index 1 is never used, so three materials give two sub-meshes. They follow the material
    // index, not the order of first use, which would put Blue first.
    ASSERT_EQ(mesh->submeshes().size(), 2u);
    EXPECT_EQ(mesh->submeshes()[0]->materialId, QStringLiteral("Red"));
    EXPECT_EQ(mesh->submeshes()[0]->materialLabel, QStringLiteral("Red"));
    // Five polygons name material 0 outright, and the -1 and the 7 join them: 5 + 2 = 7. The other
    // 5 name material 2.
    EXPECT_EQ(mesh->submeshes()[0]->triangleCount(), 7u);
    EXPECT_EQ(mesh->submeshes()[0]->color, QColor::fromRgbF(0.25, 0.5, 1.0));
    EXPECT_EQ(mesh->submeshes()[1]->materialId, QStringLiteral("Blue"));
    EXPECT_EQ(mesh->submeshes()[1]->triangleCount(), 5u);
    // Neither Lambert nor Phong: no colour.
    EXPECT_FALSE(mesh->submeshes()[1]->color.isValid());

    // One material for every polygon.
    CubeFixture same;
    same.addMaterial("Only", 1);
    auto allSame = std::make_shared<Kit::MaterialElement>();
    // No index list is set; all 12 triangles must still go to the node's first material.
    allSame->mapping = Kit::MappingMode::AllSame;
    same.mesh.layers.front().materials = allSame;
    const Mesh::SPtr single = same.convert(kNoTangents);
    ASSERT_EQ(single->submeshes().size(), 1u);
    EXPECT_EQ(single->submeshes()[0]->triangleCount(), 12u);
    EXPECT_EQ(single->submeshes()[0]->materialId, QStringLiteral("Only"));
}

TEST(FBXMeshConversion, ClashingMaterialNamesAreNumberedPerImport)
{
    for (int import = 0; import < 2; ++import) {
        // The table lives for one import. Were it kept across the loop, the second round would
        // find "Steel" already taken by the first.
        MaterialTable table;
        CubeFixture first;
        first.addMaterial("Steel", 1);
        CubeFixture second;
        second.addMaterial("Steel", 2);
        // The order of conversion matters: the material that is converted first gets the plain
        // name, and the next one with that name gets the number.
        const Mesh::SPtr a = first.convert(LoadOptions(kNoTangents), table);
        const Mesh::SPtr b = second.convert(LoadOptions(kNoTangents), table);
        // The first mesh's material again: the same id.
        const Mesh::SPtr c = first.convert(LoadOptions(kNoTangents), table);
        EXPECT_EQ(a->submeshes()[0]->materialId, QStringLiteral("Steel"));
        EXPECT_EQ(b->submeshes()[0]->materialId, QStringLiteral("Steel1")) << "import " << import;
        // Only the id is numbered; the label keeps the name as stored.
        EXPECT_EQ(b->submeshes()[0]->materialLabel, QStringLiteral("Steel"));
        EXPECT_EQ(c->submeshes()[0]->materialId, QStringLiteral("Steel"));
    }
}

TEST(FBXMeshConversion, UvSetsCarryTheCodesOfTheirLayer)
{
    CubeFixture cube;
    Kit::Layer& base = cube.mesh.layers.front();
    const auto first = cube.addUvElement(base);
    cube.addUvElement(base);
    base.uvTextureTypes = {Kit::TextureDiffuse, Kit::TextureNormalMap};
    Kit::Layer second;
    const auto specular = cube.addUvElement(second);
    // Moves the first coordinate away from (0, 0), so that this set differs from the two in the
    // base layer, which hold equal values.
    specular->direct.front() = {0.75, 0.25};
    second.uvTextureTypes = {Kit::TextureSpecular};
    // The vector may reallocate here, which would leave the base reference dangling; it is not
    // used after this line. The copied layer still shares its UV element.
    cube.mesh.layers.push_back(second);

    const Mesh::SPtr mesh = cube.convert(kNoTangents);
    ASSERT_TRUE(mesh);
    // The two base sets hold the same coordinates and still count as two: equal sets are not
    // merged.
    ASSERT_EQ(mesh->uvSets().size(), 3u);
    const auto& byChannel = mesh->uvSetsByChannel();
    ASSERT_EQ(byChannel.count(0), 1u);
    ASSERT_EQ(byChannel.count(9), 1u);
    ASSERT_EQ(byChannel.count(6), 1u);
    // Each set is listed under every code of its own layer. The two base sets appear under both 0
    // and 9, the single set of the second layer under 6 only.
    EXPECT_EQ(byChannel.at(0).size(), 2u);
    EXPECT_EQ(byChannel.at(9).size(), 2u);
    EXPECT_EQ(byChannel.at(6).size(), 1u);

    // Starts from All, not from kNoTangents, so the computing of tangents is asked for here and
    // still yields none.
    const Mesh::SPtr withoutUvs = cube.convert(LoadOptions::All & ~LoadOptions::UVs);
    EXPECT_TRUE(withoutUvs->uvSets().empty());
    EXPECT_FALSE(withoutUvs->tangents()); // nothing to compute them from
}

TEST(FBXMeshConversion, UnsupportedAttributeModesGiveZero)
{
    struct Case {
        Kit::MappingMode mapping;
        Kit::ReferenceMode reference;
        bool zero;
    };
    // Of these pairs, only normals by polygon vertex, read directly or through an index, keep
    // their values. The others must still give a normal array, filled with zeros.
    const Case cases[] = {
        {Kit::MappingMode::ByPolygonVertex, Kit::ReferenceMode::Direct, false},
        {Kit::MappingMode::ByPolygonVertex, Kit::ReferenceMode::IndexToDirect, false},
        {Kit::MappingMode::ByPolygon, Kit::ReferenceMode::Direct, true},
        {Kit::MappingMode::AllSame, Kit::ReferenceMode::Direct, true},
        {Kit::MappingMode::ByPolygonVertex, Kit::ReferenceMode::Index, true},
    };
    for (const Case& c : cases) {
        CubeFixture cube;
        auto& normals = *cube.mesh.layers.front().normals;
        normals.mapping = c.mapping;
        normals.reference = c.reference;
        // An identity index, so IndexToDirect has to resolve to the same normals as Direct.
        for (std::size_t i = 0; i < normals.direct.size(); ++i)
            normals.index.push_back(static_cast<int>(i));
        // With ComputeNormals cleared, the array can only hold what was read, not computed
        // replacements.
        const Mesh::SPtr mesh = cube.convert(kNoTangents & ~LoadOptions::ComputeNormals);
        ASSERT_TRUE(mesh && mesh->normals());
        // One vertex with a normal other than zero is enough to clear this.
        bool allZero = true;
        for (uint64_t v = 0; v < mesh->normals()->count(); ++v) {
            const auto& n = (*mesh->normals())[v];
            allZero = allZero && n.x == 0.f && n.y == 0.f && n.z == 0.f;
        }
        EXPECT_EQ(allZero, c.zero) << int(c.mapping) << "/" << int(c.reference);
    }
}

TEST(FBXMeshConversion, BadControlPointMakesADegenerateTriangleAtTheOrigin)
{
    CubeFixture cube;
    // Moves corner 0 off the origin, so that a bad index treated as 0 would show up at (5, 5, 5)
    // and not pass for the expected zero position.
    cube.mesh.controlPoints[0] = {5, 5, 5, 0};
    // Three corners per polygon: entry 4 belongs to polygon 4 / 3 = 1 and entry 33 to polygon 11.
    // One index is below the valid range 0 to 7, the other above it.
    cube.mesh.polygonVertices[4] = -1;  // polygon 1
    cube.mesh.polygonVertices[33] = 99; // polygon 11
    WarningCounter warnings;
    const Mesh::SPtr mesh = cube.convert(kNoTangents & ~LoadOptions::ComputeNormals);
    ASSERT_TRUE(mesh);
    // One warning for each bad index, not for each corner that is zeroed.
    EXPECT_EQ(warnings.invalidIndexWarnings, 2);
    int zeroTriangles = 0;
    const auto& triangles = *mesh->submeshes()[0]->triangles;
    for (uint64_t t = 0; t < triangles.count(); ++t) {
        bool atOrigin = true;
        // All three corners must be at the origin: one bad index collapses the whole triangle,
        // including its two valid corners.
        for (const uint32_t index : triangles[t].indices) {
            const auto& p = (*mesh->positions())[index];
            atOrigin = atOrigin && p.x == 0.f && p.y == 0.f && p.z == 0.f;
        }
        zeroTriangles += atOrigin ? 1 : 0;
    }
    EXPECT_EQ(zeroTriangles, 2);
}

TEST(FBXMeshConversion, StoredTangentsWithoutBinormals)
{
    CubeFixture cube;
    auto tangents = std::make_shared<Kit::VectorElement>();
    // One tangent per control point, 8 in all, unlike the normals with one per polygon vertex.
    for (std::size_t i = 0; i < cube.mesh.controlPoints.size(); ++i)
        tangents->direct.push_back({1, 0, 0, 1});
    cube.mesh.layers.front().tangents = tangents;
    // The cube has no UV set to compute tangents from, so those found below must be the stored
    // ones.
    const Mesh::SPtr mesh = cube.convert(LoadOptions::All);
    ASSERT_TRUE(mesh);
    ASSERT_TRUE(mesh->tangents());
    EXPECT_FALSE(mesh->binormals());
    EXPECT_EQ((*mesh->tangents())[0].x, 1.f);
}

TEST(FBXMeshConversion, TangentsComputedOnlyWithNormalsAndUvs)
{
    // Declared first and therefore destroyed last, after the provider and the options that carry
    // its entry.
    auto library = QSharedPointer<Tev::SceneLoad::TangentSpaceLibrary::LibraryHandle>::create(
        QStringLiteral(TANGENT_TEST_LIBRARY));
    // Stops here when the library or its entry cannot be found, before the checks below could
    // blame the conversion.
    ASSERT_TRUE(library->isEntryResolved());
    auto provider = QSharedPointer<TangentSpaceProvider>::create();
    provider->entry = library->entry();
    const LoadOptions options(LoadOptions::All, provider);

    CubeFixture cube;
    Kit::Layer& base = cube.mesh.layers.front();
    cube.addUvElement(base);
    base.uvTextureTypes = {Kit::TextureDiffuse};
    MaterialTable table;
    const Mesh::SPtr withUvs = cube.convert(options, table);
    ASSERT_TRUE(withUvs);
    EXPECT_TRUE(withUvs->tangents());

    // Only the UV sets go; the normals and the texture types stay, so the missing UVs alone
    // account for the missing tangents.
    base.uvSets.clear();
    const Mesh::SPtr withoutUvs = cube.convert(options, table);
    EXPECT_FALSE(withoutUvs->tangents());
}
