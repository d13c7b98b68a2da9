// Mesh arrays and what a mesh derives from them: normals, welding and
// unwelding, boxes and UDIM tiles.
#include "SceneFixtures.h"

#include "scenegraph/Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <tuple>

using namespace Tev::SceneGraph;
using namespace SceneTest;

namespace {

// Comparing through std::tuple gives exact equality and an ordering by x, then y, then z, which
// the ascending-order check after welding uses. A NaN makes two tuples unequal, so the NaN test
// looks at single coordinates instead.
std::tuple<float, float, float> asTuple(const Float3& v)
{
    return {v.x, v.y, v.z};
}

// Every triangle corner's position, in sub-mesh and triangle order: welding
// and unwelding must leave the drawn geometry as it was.
std::vector<std::tuple<float, float, float>> cornerPositions(const Mesh& mesh)
{
    std::vector<std::tuple<float, float, float>> result;
    for (const auto& submesh : mesh.submeshes()) {
        for (uint64_t t = 0; t < submesh->triangleCount(); ++t) {
            // Going through the index makes the result independent of how vertices are numbered:
            // the cube's 12 triangles give 36 entries whether it has 8, 24 or 36 vertices.
            for (uint32_t index : (*submesh->triangles)[t].indices)
                result.push_back(asTuple((*mesh.positions())[index]));
        }
    }
    return result;
}

} // namespace

TEST(Mesh, ComputedNormalsOfTheCubeAreItsFaceNormals)
{
    const auto reference = makeCube(CubeCorners::PerFace);
    auto mesh = makeCube(CubeCorners::PerFace);
    // The fixture brings its own normals. They are dropped first, so that the values compared
    // below can only come from computeNormals(); the untouched reference cube keeps the expected
    // ones at the same indices.
    mesh->setNormals({});
    ASSERT_FALSE(mesh->normals());
    EXPECT_TRUE(mesh->computeNormals());
    ASSERT_TRUE(mesh->normals());
    ASSERT_EQ(mesh->normals()->count(), 24u);
    for (uint64_t i = 0; i < 24; ++i) {
        const Float3& expected = (*reference->normals())[i];
        const Float3& got = (*mesh->normals())[i];
        EXPECT_NEAR(got.x, expected.x, 1e-6f) << i;
        EXPECT_NEAR(got.y, expected.y, 1e-6f) << i;
        EXPECT_NEAR(got.z, expected.z, 1e-6f) << i;
    }
}

TEST(Mesh, NormalsAverageUnitFaceNormalsAndIgnoreDegenerateTriangles)
{
    Mesh mesh;
    // Vertex 0 is shared by a large triangle facing +z and a small one facing
    // +x: unit face normals weigh equally. Vertices 4-6 are collinear.
    mesh.setPositions(float3Buffer({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 1}, {0, 0, 5}, {1, 0, 5}, {2, 0, 5},
                                    {0, 1, 0}}));
    // The cross products of the first two triangles are (0, 0, 100) and (1, 0, 0). Weighting by
    // area would pull the normal of vertex 0 almost wholly to +z; with unit normals the sum is (1,
    // 0, 1), so x and z are both 1/sqrt(2).
    mesh.addSubmesh(triangleBuffer({{{0, 1, 2}}, {{0, 7, 3}}, {{4, 5, 6}}}));
    mesh.computeNormals();
    const float h = 1.f / std::sqrt(2.f);
    EXPECT_NEAR((*mesh.normals())[0].x, h, 1e-6f);
    EXPECT_NEAR((*mesh.normals())[0].z, h, 1e-6f);
    // These vertices belong to the collinear triangle alone, so nothing adds to their sum. The
    // exact comparison with zero also rules out the NaN that normalising a zero vector would give.
    for (uint64_t i : {4u, 5u, 6u})
        EXPECT_EQ(asTuple((*mesh.normals())[i]), std::make_tuple(0.f, 0.f, 0.f)) << i;
}

TEST(Mesh, WeldMergesOnlyVerticesEqualInEveryComparedAttribute)
{
    auto perFace = makeCube(CubeCorners::PerFace);
    const auto before = cornerPositions(*perFace);
    // Three faces meet at each cube corner with three different normals, so vertices that share a
    // position must still stay apart and all 24 remain.
    perFace->weld();
    EXPECT_EQ(perFace->vertexCount(), 24u);
    EXPECT_EQ(cornerPositions(*perFace), before);

    auto shared = makeCube(CubeCorners::SharedAtEachPosition);
    shared->weld();
    EXPECT_EQ(shared->vertexCount(), 8u);
    // One index addresses every attribute array, so normals and UVs have to shrink together with
    // the positions.
    EXPECT_EQ(shared->normals()->count(), 8u);
    EXPECT_EQ(shared->uvSets().front()->count(), 8u);
    // The expected list was taken from the per-face cube, so this also holds the two vertex
    // layouts to the same corners in the same order.
    EXPECT_EQ(cornerPositions(*shared), before);
    // The unique vertices come out in ascending order.
    for (uint64_t i = 1; i < 8; ++i)
        EXPECT_LT(asTuple((*shared->positions())[i - 1]), asTuple((*shared->positions())[i]));

    // Colour alpha is not compared.
    Mesh mesh;
    mesh.setPositions(float3Buffer({{1, 1, 1}, {1, 1, 1}}));
    mesh.setColors(float4Buffer({{1, 0, 0, 0.f}, {1, 0, 0, 1.f}}));
    mesh.addSubmesh(triangleBuffer({{{0, 1, 1}}}));
    mesh.weld();
    EXPECT_EQ(mesh.vertexCount(), 1u);
    // The triangle named vertex 1, which was merged into vertex 0. An index left unchanged would
    // point past the one vertex that remains.
    EXPECT_EQ((*mesh.submeshes()[0]->triangles)[0].indices[1], 0u);
}

TEST(Mesh, WeldOrdersNotANumberAfterEveryNumberAndMergesItsVertices)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mesh mesh;
    // NaN is neither less than nor equal to itself, so plain float comparison could not sort or
    // merge these. Vertices 0 and 2 match, as do 1 and 4, which leaves (-1, 0, 0), (2, 0, 0),
    // (nan, 0, 0) and (nan, 1, 0) in that order.
    mesh.setPositions(float3Buffer({{nan, 0, 0}, {2, 0, 0}, {nan, 0, 0}, {-1, 0, 0}, {2, 0, 0}, {nan, 1, 0}}));
    mesh.addSubmesh(triangleBuffer({{{0, 1, 2}}, {{3, 4, 5}}}));
    mesh.weld();
    ASSERT_EQ(mesh.vertexCount(), 4u);
    EXPECT_EQ((*mesh.positions())[0].x, -1.f);
    EXPECT_EQ((*mesh.positions())[1].x, 2.f);
    EXPECT_TRUE(std::isnan((*mesh.positions())[2].x));
    EXPECT_TRUE(std::isnan((*mesh.positions())[3].x));
    EXPECT_EQ((*mesh.positions())[3].y, 1.f);
    const Triangle& first = (*mesh.submeshes()[0]->triangles)[0];
    EXPECT_EQ(first.indices[0], first.indices[2]);
}

TEST(Mesh, UnweldGivesEveryTriangleCornerItsOwnVertex)
{
    auto mesh = makeCube(CubeCorners::SharedAtEachPosition, true);
    // Welding first brings the cube down to eight shared vertices, so unweld() really has to split
    // them: 12 triangles with 3 corners each make 36.
    mesh->weld();
    const auto before = cornerPositions(*mesh);
    mesh->unweld();
    EXPECT_EQ(mesh->vertexCount(), 36u);
    EXPECT_EQ(mesh->normals()->count(), 36u);
    EXPECT_EQ(mesh->uvSets().front()->count(), 36u);
    EXPECT_EQ(cornerPositions(*mesh), before);
    // The counter runs on from one sub-mesh to the next, so the new vertices must be numbered 0 to
    // 35 in drawing order without restarting at the second sub-mesh.
    uint32_t k = 0;
    for (const auto& submesh : mesh->submeshes()) {
        for (uint64_t t = 0; t < submesh->triangleCount(); ++t) {
            for (uint32_t index : (*submesh->triangles)[t].indices)
                EXPECT_EQ(index, k++);
        }
    }
    // Welding again gets back to the eight corners.
    mesh->weld();
    EXPECT_EQ(mesh->vertexCount(), 8u);
}

TEST(Mesh, BoxesUnderTheIdentityAndATranslationDifferByIt)
{
    auto mesh = makeCube(CubeCorners::PerFace);
    const BoundingBox plain = mesh->computeBoundingBox(Matrix4::identity());
    ASSERT_TRUE(plain.isValid());
    EXPECT_EQ(plain.minimum, (std::array<float, 3>{-1, -1, -1}));
    EXPECT_EQ(plain.maximum, (std::array<float, 3>{1, 1, 1}));
    const BoundingBox moved = mesh->computeBoundingBox(Matrix4::translation(1, 2, 3));
    EXPECT_EQ(moved.minimum, (std::array<float, 3>{0, 1, 2}));
    EXPECT_EQ(moved.maximum, (std::array<float, 3>{2, 3, 4}));
    // computeBoundingBox() only returns its result. The stored box stays invalid until
    // updateBoundingBox() fills it, with the same box as under the identity.
    EXPECT_FALSE(mesh->boundingBox().isValid());
    mesh->updateBoundingBox();
    EXPECT_EQ(mesh->boundingBox(), plain);
    // A mesh without positions has an invalid box, not an empty one at the origin.
    EXPECT_FALSE(Mesh().computeBoundingBox(Matrix4::identity()).isValid());
}

TEST(Mesh, TilesOfCoordinates)
{
    // Negative whole numbers are the case to watch: rounding -1 down would give tile -1, but the
    // expected tile is -2, as cutting off the fraction and then subtracting one gives. For -0.5
    // and -1.5 both ways agree.
    const std::vector<std::pair<float, int32_t>> cases{
        {0.f, 0}, {0.999f, 0}, {1.f, 1}, {2.5f, 2}, {-0.5f, -1}, {-1.f, -2}, {-1.5f, -2}};
    for (const auto& [coordinate, tile] : cases)
        EXPECT_EQ(uvTileOf(coordinate), tile) << coordinate;
    EXPECT_EQ(uvTileOf(std::numeric_limits<float>::quiet_NaN()), 0);
    // The value does not fit an int32_t, and C++ leaves such a conversion undefined, so the test
    // asks only that the tile stays positive and names no number.
    EXPECT_GT(uvTileOf(1e30f), 0);
}

TEST(Mesh, CollectsTheTilesItsTrianglesTouch)
{
    auto mesh = makeCube(CubeCorners::PerFace, true);
    UvTileSet tiles;
    ASSERT_TRUE(mesh->collectUvTiles(tiles, 0, mesh->submeshes()[1]->triangles));
    // Faces 3-5 lie in tiles (0, 1), (1, 1) and (2, 1), listed row by row.
    EXPECT_EQ(tiles, (UvTileSet{{0, 1}, {1, 1}, {2, 1}}));
    // A null triangle buffer stands for the whole mesh, which brings in the three tiles of row 0
    // as well.
    ASSERT_TRUE(mesh->collectUvTiles(tiles, 0, nullptr));
    EXPECT_EQ(tiles.size(), 6u);
    EXPECT_EQ(tiles.begin()->tv, 0);

    UvTileSet untouched{{7, 7}};
    // The cube has no UV set 1. The call reports that and leaves the caller's set alone, which the
    // tile put in beforehand shows.
    EXPECT_FALSE(mesh->collectUvTiles(untouched, 1, nullptr));
    EXPECT_EQ(untouched, (UvTileSet{{7, 7}}));
}

TEST(Mesh, EmptyBuffersAreStoredAsNone)
{
    Mesh mesh;
    mesh.setPositions(float3Buffer({{0, 0, 0}}));
    mesh.setNormals(Float3Buffer::allocate(0));
    EXPECT_FALSE(mesh.normals());
    mesh.setNormals(float3Buffer({{0, 0, 1}}));
    mesh.setNormals({});
    EXPECT_FALSE(mesh.normals());

    mesh.addUVSet(Float2Buffer::allocate(0), {3});
    EXPECT_TRUE(mesh.uvSets().empty());
    EXPECT_TRUE(mesh.uvSetsByChannel().empty());
    EXPECT_FALSE(mesh.uvSet(0));

    // Unlike an empty UV set, a sub-mesh without triangles keeps its place in the list; just its
    // buffer is stored as null.
    mesh.addSubmesh(TriangleBuffer::allocate(0));
    ASSERT_EQ(mesh.submeshes().size(), 1u);
    EXPECT_FALSE(mesh.submeshes()[0]->triangles);
    EXPECT_EQ(mesh.submeshes()[0]->renderFlags, 0x40000000u);
    EXPECT_FALSE(mesh.submeshes()[0]->color.isValid());
    // With no triangle to read, each position still gets a normal, and it is zero.
    mesh.computeNormals();
    EXPECT_EQ(asTuple((*mesh.normals())[0]), std::make_tuple(0.f, 0.f, 0.f));
}

TEST(Mesh, SubmeshLookupsIgnoreIndicesOutsideTheList)
{
    auto mesh = makeCube(CubeCorners::PerFace, true);
    EXPECT_EQ(mesh->findSubmesh(QStringLiteral("metal")), 1);
    EXPECT_EQ(mesh->findSubmesh(QStringLiteral("glass")), -1);
    // The value comes first and the index second: sub-mesh 1 gets 5, while the 9 for index 2 is
    // dropped and reading index 2 gives 0.
    mesh->setSubmeshRenderFlags(5, 1);
    mesh->setSubmeshRenderFlags(9, 2);
    // findSubmesh() returns -1 for an unknown name, so the result of a failed lookup can be passed
    // to a setter and changes nothing.
    mesh->setSubmeshColor(Qt::red, -1);
    EXPECT_EQ(mesh->submeshRenderFlags(1), 5u);
    EXPECT_EQ(mesh->submeshRenderFlags(2), 0u);
    EXPECT_FALSE(mesh->submeshes()[0]->color.isValid());
    mesh->setAllSubmeshRenderFlags(3);
    EXPECT_EQ(mesh->submeshRenderFlags(0) + mesh->submeshRenderFlags(1), 6u);
}

TEST(Mesh, MeshesAreEqualOnlyToThemselves)
{
    auto a = makeCube(CubeCorners::PerFace);
    auto b = makeCube(CubeCorners::PerFace);
    // Both cubes hold the same data, so this shows that equality does not go by the arrays.
    EXPECT_NE(*a, *b);
    EXPECT_EQ(*a, *a);
    EXPECT_FALSE(a->identity().isEmpty());
}
