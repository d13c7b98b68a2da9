// The plane, sphere and box generators: the reference shapes' exact cells,
// clamped parameters, shapes too large for 32-bit indices and tangents.
#include "GeneratorFixtures.h"

#include "scenegraph/TangentSpaceLibrary.h"
#include "sceneload/primitives/BoxGenerators.h"
#include "sceneload/primitives/ConeGenerator.h"
#include "sceneload/primitives/DiscGenerator.h"
#include "sceneload/primitives/PlaneGenerator.h"
#include "sceneload/primitives/SphereGenerator.h"
#include "sceneload/primitives/TubeGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <new>

using namespace Tev::SceneGraph;
using namespace Tev::SceneLoad;
using namespace SceneLoadTest;

namespace {

const Float3 zero{0.f, 0.f, 0.f};
// Every ordered comparison with NaN is false, so a clamp written as "if below zero" would let it
// through. The size and radius tests use it to demand that only values above zero are kept.
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// Half the length of the cross product of two edges. The result is zero when two corners coincide,
// which is how the sphere test finds the collapsed triangles at the poles.
float cellArea(const Mesh& mesh, uint64_t triangle)
{
    const Triangle& t = triangleAt(mesh, triangle);
    const Float3& a = positionAt(mesh, t.indices[0]);
    const Float3& b = positionAt(mesh, t.indices[1]);
    const Float3& c = positionAt(mesh, t.indices[2]);
    const Float3 e1{b.x - a.x, b.y - a.y, b.z - a.z};
    const Float3 e2{c.x - a.x, c.y - a.y, c.z - a.z};
    const Float3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    return 0.5f * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
}

} // namespace

TEST(PlaneGenerator, BuiltInPlaneIsOneCellFacingUp)
{
    auto scene = referencePrimitive("plane")->generate(plainOptions());
    // The plane is expected with a unit scale of exactly 1, unlike the sphere and the boxes, which
    // use builtInUnitScale().
    EXPECT_EQ(scene->unitScale(), 1.0);
    ASSERT_EQ(scene->entities().size(), 1);
    EXPECT_EQ(scene->entities().first()->name(), QStringLiteral("plane"));
    EXPECT_EQ(scene->entities().first()->label(), QStringLiteral("Plane"));
    EXPECT_EQ(scene->entities().first()->unitScale(), 1.0);
    auto mesh = onlyMesh(*scene);
    ASSERT_TRUE(mesh);
    // Cells do not share vertices: each has two triangles with three vertices of their own, so one
    // cell gives six.
    ASSERT_EQ(mesh->vertexCount(), 6u);
    EXPECT_TRUE(hasCellTriangles(*mesh));
    ASSERT_EQ(mesh->uvSets().size(), 1u);
    EXPECT_FALSE(mesh->tangents());

    // The corners are named as in the other tests of this file, and a cell is always written A, B,
    // D, D, B, C. From A, B lies towards -x and D towards +z, so the cross product of the two
    // edges points along +y, in agreement with the expected normals.
    const Float3 a{50.f, 0.f, -50.f}, b{-50.f, 0.f, -50.f}, c{-50.f, 0.f, 50.f}, d{50.f, 0.f, 50.f};
    const Float3 positions[6] = {a, b, d, d, b, c};
    // Both coordinates run from 0 down to -1: u falls towards -x and v falls towards +z. The
    // tangent test relies on this direction of u.
    const Float2 uvs[6] = {{0.f, 0.f}, {-1.f, 0.f}, {0.f, -1.f}, {0.f, -1.f}, {-1.f, 0.f}, {-1.f, -1.f}};
    for (uint64_t v = 0; v < 6; ++v) {
        EXPECT_TRUE(near3(positionAt(*mesh, v), positions[v], 0.f)) << v;
        EXPECT_TRUE(near2(uvAt(*mesh, v), uvs[v], 0.f)) << v;
        EXPECT_TRUE(near3(normalAt(*mesh, v), Float3{0.f, 1.f, 0.f}, 0.f)) << v;
    }
    EXPECT_TRUE(near3({mesh->boundingBox().minimum[0], mesh->boundingBox().minimum[1], mesh->boundingBox().minimum[2]},
                      {-50.f, 0.f, -50.f}, 0.f));
}

TEST(PlaneGenerator, HiResPlaneCellsRunFromPlusXTowardsMinusX)
{
    auto scene = referencePrimitive("plane_hires")->generate(plainOptions());
    auto mesh = onlyMesh(*scene);
    ASSERT_TRUE(mesh);
    // 256 x 256 cells with six vertices each are 393,216 vertices, or 131,072 triangles.
    EXPECT_EQ(mesh->vertexCount(), 393216u);
    EXPECT_EQ(triangleCount(*mesh), 131072u);
    EXPECT_TRUE(hasCellTriangles(*mesh));
    // 100 / 256 is 0.390625, which a float holds exactly.
    const float step = 100.f / 256.f;
    // Cell 0: A, B, D, D, B, C.
    EXPECT_TRUE(near3(positionAt(*mesh, 0), {50.f, 0.f, -50.f}, 0.f));
    EXPECT_TRUE(near3(positionAt(*mesh, 1), {50.f - step, 0.f, -50.f}, 1e-5f));
    EXPECT_TRUE(near3(positionAt(*mesh, 2), {50.f, 0.f, -50.f + step}, 1e-5f));
    EXPECT_TRUE(near3(positionAt(*mesh, 5), {50.f - step, 0.f, -50.f + step}, 1e-5f));
    EXPECT_TRUE(near2(uvAt(*mesh, 5), {-1.f / 256.f, -1.f / 256.f}));
    // Cell 1 is the next row towards +z; cell 256 the next column towards -x.
    EXPECT_TRUE(near3(positionAt(*mesh, 6), {50.f, 0.f, -50.f + step}, 1e-5f));
    // Cells are stored column by column, so the cell at a given column and row begins at vertex 6
    // * (256 * column + row). Swapping the two loops of the generator would keep the shape but
    // break this order.
    EXPECT_TRUE(near3(positionAt(*mesh, 6 * 256), {50.f - step, 0.f, -50.f}, 1e-5f));
    // The last cell's C is the far corner.
    EXPECT_TRUE(near3(positionAt(*mesh, 393215), {-50.f, 0.f, 50.f}, 1e-4f));
    EXPECT_TRUE(near2(uvAt(*mesh, 393215), {-1.f, -1.f}));
}

TEST(PlaneGenerator, SizesNotAboveZeroCollapseToTheOrigin)
{
    // Negative, NaN, zero and negative zero sizes, also mixed. Each must count as 0, and NaN must
    // not reach a position.
    const std::pair<float, float> sizes[] = {{-10.f, -20.f}, {notANumber, notANumber}, {0.f, 0.f}, {-0.f, notANumber}};
    for (const auto& [width, depth] : sizes) {
        PlaneGenerator generator(width, depth, 3u, 2u, zero, zero);
        // The sizes already read 0 before generate is called, so the clamp takes place when the
        // generator is built.
        EXPECT_EQ(generator.width(), 0.f);
        EXPECT_EQ(generator.depth(), 0.f);
        auto mesh = onlyMesh(*generator.generate(plainOptions()));
        ASSERT_TRUE(mesh);
        // Only the size collapses. The 3 x 2 cells are still written, with six vertices each.
        ASSERT_EQ(mesh->vertexCount(), 36u);
        for (uint64_t v = 0; v < mesh->vertexCount(); ++v)
            ASSERT_TRUE(near3(positionAt(*mesh, v), zero, 0.f)) << width << " x " << depth << " vertex " << v;
    }
}

TEST(SphereGenerator, BuiltInSphereStartsAtTheBottomPoleOnTheSeam)
{
    auto scene = referencePrimitive("sphere")->generate(plainOptions());
    EXPECT_EQ(scene->unitScale(), builtInUnitScale());
    // This is 0.01 as a float, widened to double. A comparison with the double 0.01 would fail, so
    // the constant must stay in single precision.
    EXPECT_EQ(scene->unitScale(), 0.009999999776482582);
    EXPECT_EQ(scene->entities().first()->name(), QStringLiteral("sphere"));
    EXPECT_EQ(scene->entities().first()->unitScale(), builtInUnitScale());
    auto mesh = onlyMesh(*scene);
    ASSERT_TRUE(mesh);
    // The texture steps checked below are 1/40 around and 1/72 upwards, so there are 40 x 72 =
    // 2,880 cells with six vertices each.
    EXPECT_EQ(mesh->vertexCount(), 17280u);
    EXPECT_EQ(triangleCount(*mesh), 5760u);
    EXPECT_TRUE(hasCellTriangles(*mesh));

    // Vertices A, B, D, D, B, C of the first cell.
    EXPECT_TRUE(near3(positionAt(*mesh, 0), zero));
    // A and B both lie on the bottom pole and differ only in u. The triangle A, B, D has no area,
    // yet it is kept so that all cells have the same layout.
    EXPECT_TRUE(near3(positionAt(*mesh, 1), zero));
    EXPECT_TRUE(near3(normalAt(*mesh, 0), {0.f, -1.f, 0.f}, 1e-6f));
    EXPECT_TRUE(near3(normalAt(*mesh, 1), {0.f, -1.f, 0.f}, 1e-6f));
    EXPECT_TRUE(near2(uvAt(*mesh, 0), {0.f, 0.f}));
    EXPECT_TRUE(near2(uvAt(*mesh, 1), {0.025f, 0.f}));
    // One ring up is 180 / 72 = 2.5 degrees. With radius 50 and the centre at height 50, y is 50 -
    // 50 * cos(2.5°) = 0.04759 and the distance from the axis is 50 * sin(2.5°) = 2.18097. The
    // seam lies on the -z side.
    EXPECT_TRUE(near3(positionAt(*mesh, 2), {0.f, 0.04759f, -2.18097f}));
    EXPECT_TRUE(near2(uvAt(*mesh, 2), {0.f, 1.f / 72.f}));
    // One segment further is 360 / 40 = 9 degrees, turning from -z towards -x: x = -2.18097 *
    // sin(9°) = -0.34118.
    EXPECT_TRUE(near3(positionAt(*mesh, 5), {-0.34118f, 0.04759f, -2.15412f}));
    EXPECT_TRUE(near2(uvAt(*mesh, 5), {0.025f, 1.f / 72.f}));
    // Normals point away from the centre (0, 50, 0).
    const Float3& p = positionAt(*mesh, 5);
    const float length = std::sqrt(p.x * p.x + (p.y - 50.f) * (p.y - 50.f) + p.z * p.z);
    EXPECT_TRUE(near3(normalAt(*mesh, 5), {p.x / length, (p.y - 50.f) / length, p.z / length}, 1e-6f));
    EXPECT_NEAR(mesh->boundingBox().maximum[1], 100.f, 1e-4f);
}

TEST(SphereGenerator, TooFewRingsAndSegmentsAreRaised)
{
    // One ring and two segments do not enclose a volume, so they are raised to 2 and 3. That gives
    // 6 cells, 36 vertices and 12 triangles.
    SphereGenerator generator(1.f, 1u, 2u, zero);
    EXPECT_EQ(generator.rings(), 2u);
    EXPECT_EQ(generator.segments(), 3u);
    auto mesh = onlyMesh(*generator.generate(plainOptions()));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertexCount(), 36u);
    ASSERT_EQ(triangleCount(*mesh), 12u);
    int degenerate = 0;
    for (uint64_t t = 0; t < 12; ++t)
        degenerate += cellArea(*mesh, t) < 1e-6f ? 1 : 0;
    // With two rings every cell touches a pole, where two of its corners coincide. One of its two
    // triangles is then flat: three at the bottom and three at the top.
    EXPECT_EQ(degenerate, 6);
}

TEST(SphereGenerator, RadiusNotAboveZeroCollapsesToTheCentre)
{
    for (float radius : {-5.f, notANumber}) {
        // The centre is away from the origin to show that the points collapse onto the centre and
        // not onto zero.
        SphereGenerator generator(radius, 4u, 5u, Float3{1.f, 2.f, 3.f});
        auto mesh = onlyMesh(*generator.generate(plainOptions()));
        ASSERT_TRUE(mesh);
        for (uint64_t v = 0; v < mesh->vertexCount(); ++v) {
            ASSERT_TRUE(near3(positionAt(*mesh, v), {1.f, 2.f, 3.f}, 0.f)) << v;
            // With no radius there is no direction to normalise. The normal must be zero, where a
            // division by the length would give NaN.
            ASSERT_TRUE(near3(normalAt(*mesh, v), zero, 0.f)) << v;
        }
    }
}

TEST(BoxGenerator, CubeFacesOutwardAndHollowBoxInward)
{
    struct Case {
        QByteArray key;
        Float3 corners[3];
        Float2 uvs[3];
        Float3 normal;
    };
    // Both cases describe the first triangle, on the -x side. The hollow box swaps the second and
    // third corners together with their texture coordinates. That reverses the winding and so
    // turns the normal from -x to +x, while each corner keeps its own coordinates.
    const Case cases[] = {
        {"cube",
         {{-50.f, 0.f, -50.f}, {-50.f, 0.f, 50.f}, {-50.f, 100.f, -50.f}},
         {{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}},
         {-1.f, 0.f, 0.f}},
        {"hollow_box",
         {{-50.f, 0.f, -50.f}, {-50.f, 100.f, -50.f}, {-50.f, 0.f, 50.f}},
         {{0.f, 0.f}, {0.f, 1.f}, {1.f, 0.f}},
         {1.f, 0.f, 0.f}},
    };
    for (const Case& c : cases) {
        auto scene = referencePrimitive(c.key)->generate(plainOptions());
        EXPECT_EQ(scene->unitScale(), builtInUnitScale());
        EXPECT_EQ(scene->entities().first()->name(), QStringLiteral("box"));
        EXPECT_EQ(scene->entities().first()->label(), QStringLiteral("Box"));
        auto mesh = onlyMesh(*scene);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->vertexCount(), 36u);
        EXPECT_TRUE(hasCellTriangles(*mesh));
        for (uint64_t v = 0; v < 3; ++v) {
            EXPECT_TRUE(near3(positionAt(*mesh, v), c.corners[v], 0.f)) << c.key.toStdString() << v;
            EXPECT_TRUE(near2(uvAt(*mesh, v), c.uvs[v], 0.f)) << c.key.toStdString() << v;
            EXPECT_TRUE(near3(normalAt(*mesh, v), c.normal, 1e-6f)) << c.key.toStdString() << v;
        }
        // Every vertex's normal points away from the centre for the cube and
        // towards it for the hollow box.
        const float side = c.key == "cube" ? 1.f : -1.f;
        for (uint64_t v = 0; v < 36; ++v) {
            const Float3& p = positionAt(*mesh, v);
            const Float3& n = normalAt(*mesh, v);
            // The box is centred at height 50, so the bracket is the dot product of the normal
            // with the vector from the centre to the vertex. It is positive for outward normals,
            // and side flips the sign for the hollow box.
            EXPECT_GT(side * (n.x * p.x + n.y * (p.y - 50.f) + n.z * p.z), 0.f) << c.key.toStdString() << v;
            EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.f, 1e-6f);
        }
    }
}

TEST(BoxGenerator, SegmentsAreIgnoredAndNegativeSizesMirror)
{
    // One set has values below 1, the other asks for a fine grid. The getter returns the values
    // raised to at least 1, so -4 reads 1 and 100 stays 100, but the mesh keeps one cell per side
    // in both cases.
    for (const BoxSegments& segments : {BoxSegments{-4, 0, 7}, BoxSegments{100, 100, 100}}) {
        BoxGenerator box(Float3{2.f, 4.f, 6.f}, segments, zero, false);
        EXPECT_EQ(box.segments()[0], std::max(segments[0], 1));
        auto mesh = onlyMesh(*box.generate(plainOptions()));
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->vertexCount(), 36u);
        EXPECT_EQ(triangleCount(*mesh), 12u);
    }
    BoxGenerator plain(Float3{2.f, 2.f, 2.f}, BoxSegments{1, 1, 1}, zero, false);
    // A negative size is kept here, whereas the plane and the sphere treat it as 0. The vertex
    // order does not change, so vertex v of one box can be compared with vertex v of the other.
    BoxGenerator mirrored(Float3{-2.f, 2.f, 2.f}, BoxSegments{1, 1, 1}, zero, false);
    auto a = onlyMesh(*plain.generate(plainOptions()));
    auto b = onlyMesh(*mirrored.generate(plainOptions()));
    ASSERT_TRUE(a && b);
    for (uint64_t v = 0; v < 36; ++v) {
        const Float3& p = positionAt(*a, v);
        EXPECT_TRUE(near3(positionAt(*b, v), {-p.x, p.y, p.z}, 0.f)) << v;
    }
}

TEST(InnerBoxGenerator, SolidHalfBoxInsideAHollowBox)
{
    auto scene = referencePrimitive("inner_box")->generate(plainOptions());
    EXPECT_EQ(scene->unitScale(), builtInUnitScale());
    ASSERT_EQ(scene->entities().size(), 2);
    struct Expected {
        float halfSize;
        // 1 for normals that point outward, -1 for inward ones.
        float normalSide;
    };
    // The order matters: the solid inner box is the first entity and the hollow outer one the
    // second.
    const Expected expected[] = {{25.f, 1.f}, {50.f, -1.f}};
    for (int e = 0; e < 2; ++e) {
        const auto& entity = scene->entities().at(e);
        EXPECT_EQ(entity->name(), QStringLiteral("box"));
        EXPECT_EQ(entity->label(), QStringLiteral("Box"));
        EXPECT_EQ(entity->unitScale(), builtInUnitScale());
        auto mesh = meshOf(entity);
        ASSERT_TRUE(mesh);
        const BoundingBox& box = mesh->boundingBox();
        const float h = expected[e].halfSize;
        // Both boxes are centred at height 50, so the inner one spans 25 to 75 and does not stand
        // on the floor of the outer one, which spans 0 to 100.
        EXPECT_TRUE(near3({box.minimum[0], box.minimum[1], box.minimum[2]}, {-h, 50.f - h, -h}, 0.f)) << e;
        EXPECT_TRUE(near3({box.maximum[0], box.maximum[1], box.maximum[2]}, {h, 50.f + h, h}, 0.f)) << e;
        const Float3& n = normalAt(*mesh, 0);
        // The first vertex is on the -x side, where an outward normal has x = -1. That is why the
        // expected side is negated.
        EXPECT_EQ(n.x, -expected[e].normalSide) << e;
    }
}

// A shape whose six vertices per cell would not be addressable by 32-bit
// indices must fail before anything is written, never with a wrapped count.
TEST(Generators, ShapesBeyond32BitIndicesFailWithBadAlloc)
{
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    // Each shape is built inside a callable, so nothing is constructed until EXPECT_THROW runs it.
    // 715827883 cells need 4294967298 vertices, just above 2^32. For the sphere with the largest
    // counts, six times the number of cells exceeds even 64 bits, so a check that simply
    // multiplies in a wider type is not enough.
    const std::pair<const char*, std::function<void()>> cases[] = {
        // 2^32 cells: the count wraps to 0 in 32 bits.
        {"plane 65536 x 65536", [] { PlaneGenerator(1.f, 1.f, 65536u, 65536u, zero, zero).generate(plainOptions()); }},
        // One cell more than 32-bit indices address.
        {"plane 715827883 x 1", [] { PlaneGenerator(1.f, 1.f, 715827883u, 1u, zero, zero).generate(plainOptions()); }},
        {"sphere", [most] { SphereGenerator(1.f, most, most, zero).generate(plainOptions()); }},
        {"sphere 2^30 rings", [] { SphereGenerator(1.f, 1u << 30, 4u, zero).generate(plainOptions()); }},
        {"disc", [most] { DiscGenerator(1.f, most, 2u, zero, zero).generate(plainOptions()); }},
        {"tube", [] { TubeGenerator(1.f, 1.f, 1.f, zero, 65536u, 65536u).generate(plainOptions()); }},
        {"cone caps", [] { ConeGenerator(1.f, 1.f, 0.f, zero, 1u, 65536u, 65536u).generate(plainOptions()); }},
    };
    for (const auto& [name, generate] : cases)
        EXPECT_THROW(generate(), std::bad_alloc) << name;

    // The largest plane that still fits is not refused by the count check:
    // 715827882 x 1 cells is the limit (not generated here: 50 GB).
    EXPECT_NO_THROW(PlaneGenerator(1.f, 1.f, 1u, 1u, zero, zero).generate(plainOptions()));
}

namespace {

// Leaves the process-wide tangent-space holder without a library.
class GeneratorTangents : public ::testing::Test {
protected:
    // The holder outlives the test, so a library left in it would give tangents to later tests
    // that expect none. TearDown also runs when an ASSERT has ended the test early.
    void TearDown() override { TangentSpaceLibrary::instance().setLibrary({}); }

    static QSharedPointer<TangentSpaceLibrary::LibraryHandle> testLibrary()
    {
        return QSharedPointer<TangentSpaceLibrary::LibraryHandle>::create(QStringLiteral(TANGENT_TEST_LIBRARY));
    }

    static std::vector<Mesh::SPtr> meshesOfAllPrimitives(const LoadOptions& options)
    {
        // The meshes are held by shared pointers, so they stay valid after the scene of each round
        // is gone.
        std::vector<Mesh::SPtr> meshes;
        for (const auto& entry : referencePrimitives()) {
            // Left out because its 393,216 vertices would be generated again for each set of
            // options.
            if (entry.first == "plane_hires")
                continue;
            auto scene = entry.second->generate(options);
            for (const auto& entity : scene->entities())
                meshes.push_back(meshOf(entity));
        }
        return meshes;
    }
};

} // namespace

TEST_F(GeneratorTangents, ComputedOnlyWithTheFlagAndAProvider)
{
    // Held for the whole test, because the provider's entry is taken from this library.
    auto library = testLibrary();
    // The cases below need a working entry, so an unresolved one ends the test here with the
    // library's own message.
    ASSERT_TRUE(library->isEntryResolved()) << library->errorString().toStdString();
    auto provider = QSharedPointer<TangentSpaceProvider>::create();
    provider->entry = library->entry();

    // The flag without any provider: no library attached to the process.
    for (const auto& mesh : meshesOfAllPrimitives(LoadOptions(LoadOptions::ComputeTangents)))
        EXPECT_FALSE(mesh->tangents());
    // A provider without the flag.
    for (const auto& mesh : meshesOfAllPrimitives(LoadOptions(LoadOptions::All & ~LoadOptions::ComputeTangents, provider)))
        EXPECT_FALSE(mesh->tangents());
    // The options' own provider.
    for (const auto& mesh : meshesOfAllPrimitives(LoadOptions(LoadOptions::ComputeTangents, provider))) {
        // Checked before the count below dereferences it. Tangents are stored per vertex, as many
        // as there are positions.
        ASSERT_TRUE(mesh->tangents());
        EXPECT_TRUE(mesh->binormals());
        EXPECT_EQ(mesh->tangents()->count(), mesh->vertexCount());
    }
    // The process default, asked for when the options are used, not made.
    const LoadOptions madeBefore(LoadOptions::All);
    // This has to come after the check without any provider, which needs an empty holder. The
    // options above were made while it was still empty and are used unchanged from here on.
    ASSERT_TRUE(TangentSpaceLibrary::instance().setLibrary(library));
    for (const auto& mesh : meshesOfAllPrimitives(madeBefore))
        EXPECT_TRUE(mesh->tangents());

    // The plane's tangent runs along growing u, that is +x.
    auto plane = onlyMesh(*referencePrimitive("plane")->generate(madeBefore));
    ASSERT_TRUE(plane && plane->tangents());
    // On the plane u is 0 at x = 50 and -1 at x = -50, so it grows towards +x.
    const Float4& t = (*plane->tangents())[0];
    EXPECT_TRUE(near3({t.x, t.y, t.z}, {1.f, 0.f, 0.f}, 1e-6f));
}

TEST(Generators, EachCallBuildsNewObjects)
{
    auto generator = referencePrimitive("sphere");
    // Both scenes stay alive until the end, so different addresses really mean different objects.
    // Entities and position arrays must both be new, so that changing one scene cannot alter the
    // other.
    auto first = generator->generate(plainOptions());
    auto second = generator->generate(plainOptions());
    ASSERT_EQ(first->entities().size(), 1);
    EXPECT_NE(first->entities().first(), second->entities().first());
    EXPECT_NE(meshOf(first->entities().first())->positions(), meshOf(second->entities().first())->positions());
}
