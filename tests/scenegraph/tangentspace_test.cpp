// The tangent-space library holder and the tangent frames a mesh gets from an
// attached library.
#include "SceneFixtures.h"

#include "scenegraph/Mesh.h"
#include "scenegraph/TangentSpaceLibrary.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tev::SceneGraph;
using namespace SceneTest;
using Tev::SceneLoad::TangentSpaceLibrary;

namespace {

// Leaves the process-wide holder as the process starts: no library.
class TangentSpaceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The holder is shared by all tests in the process. Library and threshold are separate
        // settings, so both are put back.
        TangentSpaceLibrary::instance().setLibrary({});
        TangentSpaceLibrary::instance().setAngularThreshold(TangentSpaceLibrary::defaultAngularThreshold());
    }

    // Each call makes a new handle to the same library file, which the caching test uses to show
    // that a second handle does not count as a change. The path comes from a macro.
    static QSharedPointer<TangentSpaceLibrary::LibraryHandle> testLibrary()
    {
        return QSharedPointer<TangentSpaceLibrary::LibraryHandle>::create(QStringLiteral(TANGENT_TEST_LIBRARY));
    }
};

} // namespace

TEST_F(TangentSpaceTest, WithoutALibraryMeshesGetNoTangents)
{
    auto& holder = TangentSpaceLibrary::instance();
    EXPECT_FALSE(holder.provider());
    auto mesh = makeCube(CubeCorners::PerFace);
    // The provider is null here; the mesh accepts that and simply stays without tangents and
    // binormals.
    mesh->computeTangents(holder.provider());
    EXPECT_FALSE(mesh->tangents());
    EXPECT_FALSE(mesh->binormals());

    auto missing = QSharedPointer<TangentSpaceLibrary::LibraryHandle>::create(QStringLiteral("/nonexistent/libnone.so"));
    EXPECT_FALSE(missing->isEntryResolved());
    // True reports that the holder's library changed, not that it works: the handle has no entry
    // point, so there is still no provider.
    EXPECT_TRUE(holder.setLibrary(missing));
    EXPECT_FALSE(holder.provider());
}

TEST_F(TangentSpaceTest, AttachedLibraryGivesTangentsAlongGrowingU)
{
    auto& holder = TangentSpaceLibrary::instance();
    auto library = testLibrary();
    ASSERT_TRUE(library->isEntryResolved()) << library->errorString().toStdString();
    EXPECT_TRUE(holder.setLibrary(library));
    auto provider = holder.provider();
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->angularThreshold, 180.f);

    auto mesh = makeCube(CubeCorners::PerFace);
    mesh->computeTangents(provider);
    ASSERT_TRUE(mesh->tangents());
    ASSERT_TRUE(mesh->binormals());
    for (uint64_t k = 0; k < 24; ++k) {
        // The cube stores four vertices per face in face order, so vertices 0 to 3 belong to face
        // 0 and 20 to 23 to face 5.
        const CubeFace& face = cubeFaces()[k / 4];
        const Float4& t = (*mesh->tangents())[k];
        const Float4& b = (*mesh->binormals())[k];
        EXPECT_NEAR(t.x, face.u[0], 1e-5f) << k;
        EXPECT_NEAR(t.y, face.u[1], 1e-5f) << k;
        EXPECT_NEAR(t.z, face.u[2], 1e-5f) << k;
        EXPECT_EQ(t.w, 1.f);
        // s * (n x t) with n x u = v on every face.
        EXPECT_NEAR(b.x, face.v[0], 1e-5f) << k;
        EXPECT_NEAR(b.y, face.v[1], 1e-5f) << k;
        EXPECT_NEAR(b.z, face.v[2], 1e-5f) << k;
        EXPECT_EQ(b.w, 0.f);
    }

    // Mirrored UVs flip the sign, so the binormal still points along growing v
    // while n x t points the other way.
    auto mirrored = makeCube(CubeCorners::PerFace);
    auto uvs = Float2Buffer::allocate(24);
    // Negating u turns the tangent from u to -u while v stays as it was. Then n x t is -v, and a
    // sign of -1 brings the binormal back to v.
    for (uint64_t k = 0; k < 24; ++k)
        (*uvs)[k] = {-(*mirrored->uvSets()[0])[k].u, (*mirrored->uvSets()[0])[k].v};
    Mesh flipped;
    flipped.setPositions(mirrored->positions());
    flipped.setNormals(mirrored->normals());
    flipped.addUVSet(uvs, {});
    flipped.addSubmesh(mirrored->submeshes()[0]->triangles);
    flipped.computeTangents(provider);
    const CubeFace& face0 = cubeFaces()[0];
    EXPECT_NEAR((*flipped.tangents())[0].y, -face0.u[1], 1e-5f);
    EXPECT_NEAR((*flipped.binormals())[0].z, face0.v[2], 1e-5f);
}

TEST_F(TangentSpaceTest, ProviderIsCachedUntilTheThresholdOrLibraryChanges)
{
    auto& holder = TangentSpaceLibrary::instance();
    holder.setLibrary(testLibrary());
    auto first = holder.provider();
    // The threshold already has this value, so the cached provider must survive, and the
    // comparison is by pointer.
    holder.setAngularThreshold(180.f);
    EXPECT_EQ(holder.provider(), first);
    // False means nothing was replaced: the new handle refers to the library already attached.
    EXPECT_FALSE(holder.setLibrary(testLibrary()));
    EXPECT_EQ(holder.provider(), first);

    holder.setAngularThreshold(45.f);
    auto second = holder.provider();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->angularThreshold, 45.f);
    holder.setAngularThreshold(std::nanf(""));
    // Every ordinary comparison with NaN is false, so a check for a changed threshold could easily
    // miss it. The provider made for 45 must not be handed out any longer.
    EXPECT_NE(holder.provider(), second);

    EXPECT_TRUE(holder.setLibrary({}));
    EXPECT_FALSE(holder.provider());
}
