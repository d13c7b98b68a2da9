/*
 * Builds the seven reference shapes and turns a generated scene back into values a test can
 * compare. A test picks a generator by key, runs it and takes a mesh with onlyMesh() or meshOf();
 * the accessors then index straight into that mesh's arrays. They check neither presence nor
 * range, so the mesh and the stream must exist and the index must be in bounds. The comparisons
 * return an AssertionResult, so that a failed EXPECT_TRUE prints the actual values.
 */
#include "GeneratorFixtures.h"

#include "scenegraph/EntityComponent.h"
#include "sceneload/primitives/BoxGenerators.h"
#include "sceneload/primitives/ConeGenerator.h"
#include "sceneload/primitives/PlaneGenerator.h"
#include "sceneload/primitives/SphereGenerator.h"

#include <cmath>

namespace SceneLoadTest {

using namespace Tev::SceneGraph;
using namespace Tev::SceneLoad;

namespace {

// The float literal matters: widened to double, 0.01f is about 0.0099999998, the value
// builtInUnitScale() returns and the tests compare exactly.
template <typename Generator>
ISceneGenerator::SPtr scaled(std::shared_ptr<Generator> generator)
{
    generator->setUnitScale(0.01f);
    return generator;
}

} // namespace

// Every call builds new generators, so a test that changes one leaves later lookups alone. The two
// planes skip scaled() and keep their own default unit scale.
std::vector<std::pair<QByteArray, ISceneGenerator::SPtr>> referencePrimitives()
{
    const Float3 size{100.f, 100.f, 100.f};
    const Float3 standing{0.f, 50.f, 0.f};
    const BoxSegments none{0, 0, 0};
    const Float3 zero{0.f, 0.f, 0.f};
    return {
        {"cube", scaled(std::make_shared<BoxGenerator>(size, none, standing, false))},
        {"cylinder", scaled(std::make_shared<ConeGenerator>(50.f, 50.f, 200.f, Float3{0.f, 100.f, 0.f}, 50u, 72u, 1u))},
        {"hollow_box", scaled(std::make_shared<HollowBoxGenerator>(size, none, standing))},
        {"inner_box", scaled(std::make_shared<InnerBoxGenerator>(size, none, standing))},
        {"plane", std::make_shared<PlaneGenerator>(100.f, 100.f, 0u, 0u, zero, zero)},
        {"plane_hires", std::make_shared<PlaneGenerator>(100.f, 100.f, 256u, 256u, zero, zero)},
        {"sphere", scaled(std::make_shared<SphereGenerator>(50.f, 72u, 40u, standing))},
    };
}

ISceneGenerator::SPtr referencePrimitive(const QByteArray& key)
{
    for (const auto& entry : referencePrimitives()) {
        if (entry.first == key)
            return entry.second;
    }
    // ADD_FAILURE records the failure without leaving the function, so an unknown key gives the
    // caller a null pointer.
    ADD_FAILURE() << "no primitive " << key.toStdString();
    return {};
}

Mesh::SPtr meshOf(const Entity::SPtr& entity)
{
    if (!entity)
        return {};
    // The cast gives null for a missing display as well as for another kind of component, so one
    // check covers both.
    auto* display = dynamic_cast<MeshDisplayComponent*>(entity->display());
    EXPECT_NE(display, nullptr) << entity->name().toStdString();
    return display ? display->mesh() : Mesh::SPtr();
}

Mesh::SPtr onlyMesh(const Scene& scene)
{
    // ASSERT_EQ needs a void function; with EXPECT_EQ a wrong count is recorded and the first
    // mesh, if there is one, still comes back.
    EXPECT_EQ(scene.entities().size(), 1);
    return scene.entities().isEmpty() ? Mesh::SPtr() : meshOf(scene.entities().first());
}

const Float3& positionAt(const Mesh& mesh, uint64_t vertex)
{
    return (*mesh.positions())[vertex];
}

const Float3& normalAt(const Mesh& mesh, uint64_t vertex)
{
    return (*mesh.normals())[vertex];
}

const Float2& uvAt(const Mesh& mesh, uint64_t vertex)
{
    return (*mesh.uvSet(0))[vertex];
}

uint64_t triangleCount(const Mesh& mesh)
{
    uint64_t count = 0;
    for (const auto& submesh : mesh.submeshes())
        count += submesh->triangleCount();
    return count;
}

const Triangle& triangleAt(const Mesh& mesh, uint64_t triangle)
{
    // Reads the first sub-mesh only, while triangleCount() adds up all of them; an index below
    // that count fits here only when the mesh has a single sub-mesh.
    return (*mesh.submeshes().at(0)->triangles)[triangle];
}

::testing::AssertionResult near3(const Float3& actual, const Float3& expected, float tolerance)
{
    // With <= a tolerance of 0 asks for equal components, and a NaN component fails at any
    // tolerance because its comparisons are false.
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

::testing::AssertionResult near2(const Float2& actual, const Float2& expected, float tolerance)
{
    if (std::fabs(actual.u - expected.u) <= tolerance && std::fabs(actual.v - expected.v) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.u << ", " << actual.v << ") is not (" << expected.u << ", "
                                         << expected.v << ")";
}

::testing::AssertionResult hasCellTriangles(const Mesh& mesh)
{
    if (mesh.submeshes().size() != 1)
        return ::testing::AssertionFailure() << mesh.submeshes().size() << " sub-meshes";
    const uint64_t triangles = triangleCount(mesh);
    // No vertex is shared between triangles: 7200 triangles need 21600 vertices.
    if (triangles * 3 != mesh.vertexCount())
        return ::testing::AssertionFailure() << triangles << " triangles for " << mesh.vertexCount() << " vertices";
    for (uint64_t t = 0; t < triangles; ++t) {
        const Triangle& triangle = triangleAt(mesh, t);
        for (uint32_t corner = 0; corner < 3; ++corner) {
            // Triangle 2, for example, must hold 6, 7, 8.
            if (triangle.indices[corner] != 3 * t + corner)
                return ::testing::AssertionFailure() << "triangle " << t << " corner " << corner << " is "
                                                     << triangle.indices[corner];
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace SceneLoadTest
