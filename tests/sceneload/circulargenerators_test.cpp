// The disc, tube and cone generators: the built-in cylinder's parts, placement
// of turned discs, tubes of unequal radii and clamped parameters.
#include "GeneratorFixtures.h"

#include "sceneload/primitives/ConeGenerator.h"
#include "sceneload/primitives/DiscGenerator.h"
#include "sceneload/primitives/TubeGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tev::SceneGraph;
using namespace Tev::SceneLoad;
using namespace SceneLoadTest;

namespace {

const Float3 zero{0.f, 0.f, 0.f};
// Used beside 0 and negative sizes, which must all give the same result. A plain "x <= 0" test
// would let NaN through, since its comparisons are false.
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// Distance from the vertical axis through (x, z); the height of p plays no part.
float horizontalDistance(const Float3& p, float x, float z)
{
    return std::sqrt((p.x - x) * (p.x - x) + (p.z - z) * (p.z - z));
}

} // namespace

TEST(ConeGenerator, BuiltInCylinderIsTopCapSideAndBottomCap)
{
    auto scene = referencePrimitive("cylinder")->generate(plainOptions());
    EXPECT_EQ(scene->unitScale(), builtInUnitScale());
    ASSERT_EQ(scene->entities().size(), 3);
    struct Part {
        const char* name;
        const char* label;
        uint64_t vertices;
        uint64_t triangles;
    };
    // Six vertices per cell: a cap has 72 segments * 1 ring * 6 = 432, the side 72 * 50 * 6 =
    // 21600, and a third of each is the triangle count.
    const Part parts[] = {{"disc", "Disc", 432, 144}, {"cone", "Cone", 21600, 7200}, {"disc", "Disc", 432, 144}};
    for (int p = 0; p < 3; ++p) {
        const auto& entity = scene->entities().at(p);
        EXPECT_EQ(entity->name(), QString::fromLatin1(parts[p].name)) << p;
        EXPECT_EQ(entity->label(), QString::fromLatin1(parts[p].label)) << p;
        EXPECT_EQ(entity->unitScale(), builtInUnitScale()) << p;
        auto mesh = meshOf(entity);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->vertexCount(), parts[p].vertices) << p;
        EXPECT_EQ(triangleCount(*mesh), parts[p].triangles) << p;
        EXPECT_TRUE(hasCellTriangles(*mesh)) << p;
    }

    // Top cap, first cell: c0, c3, c1, c1, c3, c2.
    auto top = meshOf(scene->entities().at(0));
    // The centre height 100 plus half the height of 200 puts the top cap at y = 200.
    const Float3 centre{0.f, 200.f, 0.f};
    const Float3 c3{0.f, 200.f, -50.f};
    // One step is 360 / 72 = 5 degrees from -z towards -x: -50 sin 5 = -4.35779 and -50 cos 5 =
    // -49.80973.
    const Float3 c2{-4.35779f, 200.f, -49.80973f};
    // In the innermost ring c0 and c1 both lie on the centre, so the first triangle has no area;
    // the two corners differ only in their u.
    const Float3 positions[6] = {centre, c3, centre, centre, c3, c2};
    const Float2 uvs[6] = {{0.f, 0.f}, {0.f, -1.f}, {1.f / 72.f, 0.f}, {1.f / 72.f, 0.f}, {0.f, -1.f}, {1.f / 72.f, -1.f}};
    for (uint64_t v = 0; v < 6; ++v) {
        EXPECT_TRUE(near3(positionAt(*top, v), positions[v])) << v;
        EXPECT_TRUE(near2(uvAt(*top, v), uvs[v])) << v;
    }
    // Tolerance 0: the cap that is not turned must carry exactly (0, 1, 0), while the bottom cap
    // is allowed 1e-6 of rounding.
    for (uint64_t v = 0; v < top->vertexCount(); ++v)
        ASSERT_TRUE(near3(normalAt(*top, v), {0.f, 1.f, 0.f}, 0.f)) << v;

    // Bottom cap: at y = 0, facing -y, its rim starting on the -z side.
    auto bottom = meshOf(scene->entities().at(2));
    EXPECT_TRUE(near3(positionAt(*bottom, 0), zero));
    // A half turn about z flips x and keeps z, so the rim point at x = 0 stays on the -z side.
    EXPECT_TRUE(near3(positionAt(*bottom, 1), {0.f, 0.f, -50.f}));
    for (uint64_t v = 0; v < bottom->vertexCount(); ++v) {
        ASSERT_TRUE(near3(normalAt(*bottom, v), {0.f, -1.f, 0.f}, 1e-6f)) << v;
        ASSERT_NEAR(positionAt(*bottom, v).y, 0.f, 1e-4f) << v;
    }

    // Side: y from 0 to 200 at radius 50, horizontal normals pointing out.
    auto side = meshOf(scene->entities().at(1));
    EXPECT_TRUE(near3(positionAt(*side, 0), {0.f, 0.f, -50.f}));
    EXPECT_TRUE(near2(uvAt(*side, 0), {0.f, 0.f}));
    // On the side the third vertex is one height step up, 200 / 50 = 4.
    EXPECT_TRUE(near3(positionAt(*side, 2), {0.f, 4.f, -50.f}));
    EXPECT_TRUE(near2(uvAt(*side, 5), {1.f / 72.f, 1.f / 50.f}));
    EXPECT_TRUE(near3(normalAt(*side, 0), {0.f, 0.f, -1.f}, 1e-6f));
    for (uint64_t v = 0; v < side->vertexCount(); ++v) {
        const Float3& p = positionAt(*side, v);
        const Float3& n = normalAt(*side, v);
        ASSERT_NEAR(horizontalDistance(p, 0.f, 0.f), 50.f, 1e-4f) << v;
        ASSERT_EQ(n.y, 0.f) << v;
        // The position is 50 from the axis, so n * 50 matching it in x and z proves both the
        // direction and the unit length of the normal.
        ASSERT_NEAR(n.x * 50.f, p.x, 1e-4f) << v;
        ASSERT_NEAR(n.z * 50.f, p.z, 1e-4f) << v;
    }
    EXPECT_NEAR(side->boundingBox().minimum[1], 0.f, 1e-5f);
    // Neighbouring floats near 200 are about 1.5e-5 apart, so this tolerance accepts 200 itself
    // and nothing beside it.
    EXPECT_NEAR(side->boundingBox().maximum[1], 200.f, 1e-5f);
}

TEST(ConeGenerator, WithoutHeightOnlyTheTopCapAtTheCentre)
{
    // Zero, negative and NaN heights all drop the side and the bottom cap. The remaining cap sits
    // at the centre height 7; a height of -3 taken at face value would put it at 5.5.
    for (float height : {0.f, -3.f, notANumber}) {
        ConeGenerator cone(2.f, 3.f, height, Float3{1.f, 7.f, -1.f}, 4u, 8u, 2u);
        cone.setUnitScale(0.5);
        auto scene = cone.generate(plainOptions());
        ASSERT_EQ(scene->entities().size(), 1) << height;
        EXPECT_EQ(scene->entities().first()->name(), QStringLiteral("disc"));
        EXPECT_EQ(scene->entities().first()->unitScale(), 0.5);
        auto mesh = meshOf(scene->entities().first());
        ASSERT_TRUE(mesh);
        // Six vertices per cell, 8 radial segments, 2 cap rings: 96.
        EXPECT_EQ(mesh->vertexCount(), 6u * 8u * 2u);
        for (uint64_t v = 0; v < mesh->vertexCount(); ++v)
            ASSERT_EQ(positionAt(*mesh, v).y, 7.f) << v;
    }
}

TEST(ConeGenerator, CountsBelowTheMinimumAreRaised)
{
    // Raised to 1 height segment, 3 radial segments and 1 ring, each cap and the side have 3
    // cells, hence 18 vertices for all three entities.
    ConeGenerator cone(1.f, 1.f, 1.f, zero, 0u, 2u, 0u);
    EXPECT_EQ(cone.heightSegments(), 1u);
    EXPECT_EQ(cone.radialSegments(), 3u);
    EXPECT_EQ(cone.capRings(), 1u);
    auto scene = cone.generate(plainOptions());
    ASSERT_EQ(scene->entities().size(), 3);
    for (const auto& entity : scene->entities())
        EXPECT_EQ(meshOf(entity)->vertexCount(), 18u);
}

TEST(DiscGenerator, OneRingIsAFanAroundTheCentre)
{
    DiscGenerator disc(2.f, 4u, 1u, Float3{0.f, 1.f, 0.f}, zero);
    auto mesh = onlyMesh(*disc.generate(plainOptions()));
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->vertexCount(), 24u);
    // The four cells also fix the corner order c0, c3, c1, c1, c3, c2 that the index offsets below
    // rely on.
    EXPECT_TRUE(hasCellTriangles(*mesh));
    // Rim points of steps 0..4: -z, then towards -x.
    const Float3 rim[5] = {{0.f, 1.f, -2.f}, {-2.f, 1.f, 0.f}, {0.f, 1.f, 2.f}, {2.f, 1.f, 0.f}, {0.f, 1.f, -2.f}};
    // The rim table has five entries for four segments because step 4 closes the circle on the
    // position of step 0.
    const Float3 centre{0.f, 1.f, 0.f};
    for (uint64_t i = 0; i < 4; ++i) {
        // First triangle (centre, rim i, centre) is degenerate.
        EXPECT_TRUE(near3(positionAt(*mesh, 6 * i), centre)) << i;
        // Two corners on the centre are enough to leave the triangle without area, wherever the
        // third one lies.
        EXPECT_TRUE(near3(positionAt(*mesh, 6 * i + 2), centre)) << i;
        // Second triangle: centre, rim i, rim i + 1.
        EXPECT_TRUE(near3(positionAt(*mesh, 6 * i + 3), centre)) << i;
        EXPECT_TRUE(near3(positionAt(*mesh, 6 * i + 4), rim[i])) << i;
        EXPECT_TRUE(near3(positionAt(*mesh, 6 * i + 5), rim[i + 1])) << i;
        // u grows around from 0, v is 0 at the centre and -1 at the rim.
        EXPECT_TRUE(near2(uvAt(*mesh, 6 * i + 4), {i * 0.25f, -1.f})) << i;
        // This centre vertex is c1 and carries the u of the next step. In the last cell it reaches
        // 1 and does not wrap back to 0.
        EXPECT_TRUE(near2(uvAt(*mesh, 6 * i + 3), {(i + 1) * 0.25f, 0.f})) << i;
    }
    // Counter-clockwise seen from +y, the side the normal points to.
    const Float3& a = positionAt(*mesh, 3);
    const Float3& b = positionAt(*mesh, 4);
    const Float3& c = positionAt(*mesh, 5);
    // The y part of (b - a) x (c - a). With b at (0, 1, -2) and c at (-2, 1, 0) around a at (0, 1,
    // 0) it is (-2) * (-2) - 0 * 0 = 4.
    const float crossY = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
    EXPECT_GT(crossY, 0.f);
}

TEST(DiscGenerator, RotationTurnsAboutZThenYThenX)
{
    struct Case {
        Float3 rotation;
        Float3 normal;
    };
    // The cases with a single angle cannot tell the order of the turns. The last one can: with y
    // first, (0, 1, 0) would stay put and then end at (-1, 0, 0).
    const Case cases[] = {
        {{0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}},
        {{0.f, 0.f, 180.f}, {0.f, -1.f, 0.f}},
        {{90.f, 0.f, 0.f}, {0.f, 0.f, 1.f}},
        // Turned about z first: (0, 1, 0) -> (-1, 0, 0) -> (0, 0, 1).
        {{0.f, 90.f, 90.f}, {0.f, 0.f, 1.f}},
    };
    for (const Case& c : cases) {
        DiscGenerator disc(1.f, 3u, 1u, zero, c.rotation);
        auto mesh = onlyMesh(*disc.generate(plainOptions()));
        ASSERT_TRUE(mesh);
        for (uint64_t v = 0; v < mesh->vertexCount(); ++v)
            ASSERT_TRUE(near3(normalAt(*mesh, v), c.normal, 1e-6f)) << c.rotation.x << c.rotation.y << c.rotation.z;
    }

    // A half turn about z maps a local point (x, 0, z) to (-x, x sin pi, z)
    // plus the centre.
    const Float3 centre{3.f, -2.f, 5.f};
    // Both discs have the same segments and rings, so vertex v is the same local point in each.
    DiscGenerator flat(4.f, 5u, 2u, zero, zero);
    DiscGenerator turned(4.f, 5u, 2u, centre, Float3{0.f, 0.f, 180.f});
    auto a = onlyMesh(*flat.generate(plainOptions()));
    auto b = onlyMesh(*turned.generate(plainOptions()));
    ASSERT_TRUE(a && b);
    for (uint64_t v = 0; v < a->vertexCount(); ++v) {
        const Float3& p = positionAt(*a, v);
        // The rim point (0, 0, -4) must land on (3, -2, 1). The x sin pi term is only a rounding
        // residue, far below the default tolerance of 1e-4.
        EXPECT_TRUE(near3(positionAt(*b, v), {centre.x - p.x, centre.y, centre.z + p.z})) << v;
    }
}

TEST(DiscGenerator, RadiusZeroPutsEveryVertexAtTheCentre)
{
    for (float radius : {0.f, -1.f, notANumber}) {
        // The rotation is not zero on purpose of the check: it must turn points about the disc's
        // own centre, or the vertices would leave (1, 2, 3). The counts 2 and 0 are raised to 3
        // and 1, which gives 3 * 1 * 6 = 18 vertices.
        DiscGenerator disc(radius, 2u, 0u, Float3{1.f, 2.f, 3.f}, Float3{10.f, 20.f, 30.f});
        EXPECT_EQ(disc.segments(), 3u);
        EXPECT_EQ(disc.rings(), 1u);
        auto mesh = onlyMesh(*disc.generate(plainOptions()));
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->vertexCount(), 18u);
        for (uint64_t v = 0; v < mesh->vertexCount(); ++v)
            ASSERT_TRUE(near3(positionAt(*mesh, v), {1.f, 2.f, 3.f}, 1e-6f)) << v;
    }
}

TEST(TubeGenerator, TopRadiusAtTheTopAroundAVerticalAxisThroughTheCentre)
{
    const Float3 centre{5.f, 20.f, -3.f};
    // Top radius 10, bottom radius 30, height 10: centred on y = 20, the tube runs from 15 to 25.
    TubeGenerator tube(10.f, 30.f, 10.f, centre, 4u, 6u);
    auto scene = tube.generate(plainOptions());
    EXPECT_EQ(scene->entities().first()->name(), QStringLiteral("cone"));
    auto mesh = onlyMesh(*scene);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertexCount(), 6u * 4u * 6u);
    for (uint64_t v = 0; v < mesh->vertexCount(); ++v) {
        const Float3& p = positionAt(*mesh, v);
        const Float3& n = normalAt(*mesh, v);
        ASSERT_GE(p.y, 15.f - 1e-5f) << v;
        ASSERT_LE(p.y, 25.f + 1e-5f) << v;
        // The radius shrinks linearly from 30 at the bottom to 10 at the top.
        const float expectedRadius = 30.f - 20.f * (p.y - 15.f) / 10.f;
        // Halfway up, at y = 20, the expected radius is 30 - 20 * 5 / 10 = 20.
        ASSERT_NEAR(horizontalDistance(p, centre.x, centre.z), expectedRadius, 1e-4f) << v;
        // Normals stay horizontal even on this slanted side: they point straight away from the
        // axis and are not perpendicular to the surface.
        ASSERT_EQ(n.y, 0.f) << v;
        ASSERT_NEAR(n.x * expectedRadius, p.x - centre.x, 1e-4f) << v;
        ASSERT_NEAR(n.z * expectedRadius, p.z - centre.z, 1e-4f) << v;
    }
    // Its v grows with height.
    EXPECT_TRUE(near2(uvAt(*mesh, 0), {0.f, 0.f}));
    EXPECT_NEAR(positionAt(*mesh, 0).y, 15.f, 1e-5f);
    // Four height segments over 10 units: vertex 2 is one step of 2.5 up, a quarter of v.
    EXPECT_TRUE(near2(uvAt(*mesh, 2), {0.f, 0.25f}));
}

TEST(TubeGenerator, RadiusZeroLiesOnTheAxisWithZeroNormals)
{
    TubeGenerator tube(-1.f, notANumber, 4.f, Float3{1.f, 2.f, 0.f}, 2u, 3u);
    // Negative and NaN radii both become 0.
    EXPECT_EQ(tube.firstRadius(), 0.f);
    EXPECT_EQ(tube.secondRadius(), 0.f);
    auto mesh = onlyMesh(*tube.generate(plainOptions()));
    ASSERT_TRUE(mesh);
    for (uint64_t v = 0; v < mesh->vertexCount(); ++v) {
        const Float3& p = positionAt(*mesh, v);
        ASSERT_EQ(p.x, 1.f) << v;
        ASSERT_EQ(p.z, 0.f) << v;
        // On the axis there is no outward direction. The normal must be exactly zero; a NaN from
        // dividing by the radius would fail near3 here.
        ASSERT_TRUE(near3(normalAt(*mesh, v), zero, 0.f)) << v;
    }
}
