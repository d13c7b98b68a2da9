// The resource packs the build makes beside the program: each mounts with
// the files the viewport names, every mesh reads through our OBJ importer
// with normals and seamless texture coordinates, and every environment map
// reads through our codecs as a float panorama (the default sky with its sun
// far above the rest of the sky).
#include "ContentKit.h"

#include "image/codecs/SurfacesIOService.h"
#include "scenegraph/Entity.h"
#include "scenegraph/EntityComponent.h"
#include "scenegraph/Mesh.h"
#include "scenegraph/Scene.h"
#include "sceneload/LoadOptions.h"
#include "sceneload/loaders/SceneLoaderManager.h"

#include <QFile>
#include <QResource>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Tev::SceneGraph;

namespace {

// TEV_RESOURCE_PACKS_DIR has to expand to a string literal, because it is joined with "/" at
// compile time inside QStringLiteral.
QString packPath(const char* pack)
{
    return QStringLiteral(TEV_RESOURCE_PACKS_DIR "/") + QString::fromLatin1(pack);
}

// Each pack is mounted once for the whole program.
bool mount(const char* pack)
{
    // Keyed by the full path. A path that fails to register is not added, so a later call tries it
    // again. Nothing unmounts a pack, so what one test mounts stays readable for the tests after
    // it, in whatever order they run.
    static QStringList mounted;
    const QString path = packPath(pack);
    if (mounted.contains(path))
        return true;
    if (!QResource::registerResource(path))
        return false;
    mounted.append(path);
    return true;
}

// `file` is a name inside the packs folder; `entries` are Qt resource paths, which open only after
// that pack has been mounted.
struct Pack {
    const char* file;
    std::vector<const char*> entries;
};

const std::vector<Pack>& packs()
{
    // Two packs place files under :/meshes and two under :/hdri. Qt merges the mounted trees, so a
    // resource path alone does not tell which pack it comes from.
    static const std::vector<Pack> all = {
        {"defaultMeshes.rcc", {":/meshes/sphere_normalized.obj", ":/meshes/cube.obj", ":/meshes/plane.obj"}},
        {"defaultEnvironments.rcc", {":/hdri/panorama.hdr"}},
        {"CrucivelMeshes.rcc", {":/meshes/cylinder.obj", ":/meshes/rounded_box.obj"}},
        {"CrucivelHDRI.rcc", {":/hdri/studio.hdr", ":/hdri/overcast.hdr"}},
    };
    return all;
}

// ASSERT_TRUE returns from this helper only, not from the test that called it. When a pack fails
// to mount, the test goes on and then stops at its own check for a null mesh or a surface without
// pixels.
void mountAll()
{
    for (const Pack& pack : packs())
        ASSERT_TRUE(mount(pack.file)) << pack.file;
}

// Gives the mesh of the first entity that displays one. Null stands for several failures alike:
// the file does not open, the loader gives no scene, or no entity shows a mesh. The scene is
// destroyed on return, so the caller keeps the mesh through the returned SPtr alone.
Mesh::SPtr loadMesh(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    std::unique_ptr<Scene> scene(
        Tev::SceneLoad::SceneLoaderManager::load(&file, "obj", Tev::SceneLoad::LoadOptions(), nullptr));
    if (!scene)
        return nullptr;
    // The cast gives null both for an entity without a display and for one whose display is of
    // another kind, so both are passed over.
    for (const Entity::SPtr& entity : scene->entities())
        if (auto* display = dynamic_cast<MeshDisplayComponent*>(entity->display()))
            return display->mesh();
    return nullptr;
}

// The first factor of each product is widened to double, so the products and the sum are done in
// double and add next to no error to the 1e-4 tolerances of the tests.
double length(const Float3& v)
{
    return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

// The panorama as float RGBA, rows top first.
Tev::Surfaces::Surface panorama(const QString& path)
{
    // Comes before the load, which needs a codec for the file. If the load fails, the returned
    // surface stays as constructed, and callers test hasPixels() before they read it.
    ContentTest::registerCodecs();
    const Tev::Surfaces::SurfaceSPtr loaded = Tev::SurfacesUtils::SurfacesIOService().loadSurface(path);
    Tev::Surfaces::Surface rgba;
    if (loaded && loaded->hasPixels())
        loaded->toRGBA(rgba);
    return rgba;
}

float luminance(const Tev::Surfaces::Surface& surface, uint32_t x, uint32_t y)
{
    // Reads four floats per texel, which holds only for PF_RGBA32F; the tests assert that format
    // before they call this. The weights below add up to 1, so a white texel of (1, 1, 1) has
    // luminance 1. Alpha is not read.
    const float* p = reinterpret_cast<const float*>(surface.row(y)) + std::size_t(x) * 4;
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
}

} // namespace

TEST(ResourcePacks, EachPackMountsWithItsFiles)
{
    for (const Pack& pack : packs()) {
        SCOPED_TRACE(pack.file);
        // Checked apart from mounting, so that a pack that was not built reads differently in the
        // log from one that Qt refuses.
        ASSERT_TRUE(QFile::exists(packPath(pack.file)));
        ASSERT_TRUE(mount(pack.file));
        for (const char* entry : pack.entries) {
            QFile file(QString::fromLatin1(entry));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << entry;
            EXPECT_GT(file.size(), 1000) << entry;
        }
    }
    // Asks Qt directly, past the list kept by mount(), and shows that registering does report
    // failure for a file that is not there.
    EXPECT_FALSE(QResource::registerResource(packPath("noSuchPack.rcc")));
}

TEST(ResourcePacks, TheSphereIsAUnitSphereWithNormalsAndSeamlessUVs)
{
    mountAll();
    const Mesh::SPtr mesh = loadMesh(QStringLiteral(":/meshes/sphere_normalized.obj"));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->normals(), nullptr);
    ASSERT_FALSE(mesh->uvSets().empty());
    const Float2Buffer::SPtr uvs = mesh->uvSet(0);
    ASSERT_NE(uvs, nullptr);
    // One index serves positions, normals and texture coordinates alike; both loops below rely on
    // these equal counts.
    ASSERT_EQ(uvs->count(), mesh->vertexCount());
    ASSERT_GT(mesh->vertexCount(), 1000u);
    for (uint64_t i = 0; i < mesh->vertexCount(); ++i) {
        const Float3& p = (*mesh->positions())[i];
        const Float3& n = (*mesh->normals())[i];
        ASSERT_NEAR(length(p), 1.0, 1e-4) << i;
        ASSERT_NEAR(length(n), 1.0, 1e-4) << i;
        // On a unit sphere the outward normal is the position.
        ASSERT_NEAR(p.x * n.x + p.y * n.y + p.z * n.z, 1.0, 1e-4) << i;
        const Float2& uv = (*uvs)[i];
        ASSERT_TRUE(uv.u >= 0.0f && uv.u <= 1.0f && uv.v >= 0.0f && uv.v <= 1.0f) << i;
    }
    // No triangle jumps across the seam: its corners lie in one narrow band
    // of u and v, and it faces outwards.
    ASSERT_EQ(mesh->submeshes().size(), 1u);
    // With a single submesh, this buffer holds the triangles of the whole mesh.
    const TriangleBuffer::SPtr& triangles = mesh->submeshes()[0]->triangles;
    ASSERT_GT(triangles->count(), 1000u);
    for (uint64_t t = 0; t < triangles->count(); ++t) {
        const uint32_t* corner = (*triangles)[t].indices;
        // Each bound starts at the opposite end of the [0, 1] range checked above, so the first
        // corner sets both.
        float low[2] = {1.0f, 1.0f}, high[2] = {0.0f, 0.0f};
        for (int k = 0; k < 3; ++k) {
            const Float2& uv = (*uvs)[corner[k]];
            low[0] = std::min(low[0], uv.u);
            low[1] = std::min(low[1], uv.v);
            high[0] = std::max(high[0], uv.u);
            high[1] = std::max(high[1], uv.v);
        }
        // A triangle across the seam needs its own vertices with u = 1. Corners at u = 0.98 and
        // 1.0 span 0.02 and pass; if the second reused the vertex at u = 0, the span would be
        // 0.98.
        ASSERT_LT(high[0] - low[0], 0.1f) << "triangle " << t;
        ASSERT_LT(high[1] - low[1], 0.1f) << "triangle " << t;
        const Float3& a = (*mesh->positions())[corner[0]];
        const Float3& b = (*mesh->positions())[corner[1]];
        const Float3& c = (*mesh->positions())[corner[2]];
        const double e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
        const double e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        // The cross product of two edges points to the side from which a, b, c run
        // counter-clockwise. Its dot product with the sum of the corners is positive when that
        // side faces away from the origin. For (1,0,0), (0,1,0), (0,0,1) the cross product is
        // (1,1,1) and the result 3; swapping two corners gives -3. A triangle without area gives 0
        // and fails too.
        const double cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
        ASSERT_GT(cross[0] * (a.x + b.x + c.x) + cross[1] * (a.y + b.y + c.y) + cross[2] * (a.z + b.z + c.z), 0.0)
            << "triangle " << t << " faces inwards";
    }
}

TEST(ResourcePacks, EveryMeshHasNormalsAndUVsWithinItsBox)
{
    mountAll();
    for (const char* path : {":/meshes/cube.obj", ":/meshes/plane.obj", ":/meshes/cylinder.obj",
                             ":/meshes/rounded_box.obj"}) {
        SCOPED_TRACE(path);
        const Mesh::SPtr mesh = loadMesh(QString::fromLatin1(path));
        ASSERT_NE(mesh, nullptr);
        ASSERT_NE(mesh->normals(), nullptr);
        ASSERT_NE(mesh->uvSet(0), nullptr);
        ASSERT_GT(mesh->vertexCount(), 0u);
        ASSERT_FALSE(mesh->submeshes().empty());
        EXPECT_GT(mesh->submeshes()[0]->triangleCount(), 0u);
        // The largest absolute coordinate on any axis. Ending at 1 means that the mesh stays
        // within [-1, 1] and touches that box somewhere; a flat mesh passes as long as one axis
        // reaches 1.
        float extent = 0.0f;
        for (uint64_t i = 0; i < mesh->vertexCount(); ++i) {
            const Float3& p = (*mesh->positions())[i];
            extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
            ASSERT_NEAR(length((*mesh->normals())[i]), 1.0, 1e-4) << i;
        }
        EXPECT_NEAR(extent, 1.0f, 1e-4f);
    }
}

TEST(ResourcePacks, TheDefaultSkyHasASunFarAboveTheSky)
{
    mountAll();
    const Tev::Surfaces::Surface sky = panorama(QStringLiteral(":/hdri/panorama.hdr"));
    ASSERT_TRUE(sky.hasPixels());
    ASSERT_EQ(sky.pixelFormat(), Tev::Surfaces::PF_RGBA32F);
    // An equirectangular map spans 360 degrees across and 180 down, so twice as many columns as
    // rows gives each texel the same angle both ways.
    ASSERT_EQ(sky.width(), 2 * sky.height());
    float brightest = 0.0f;
    uint32_t brightestRow = 0;
    // The strict comparison keeps the topmost row among equally bright texels. An all-black map
    // leaves the maximum at 0 and fails the check after the loop.
    for (uint32_t y = 0; y < sky.height(); ++y)
        for (uint32_t x = 0; x < sky.width(); ++x)
            if (luminance(sky, x, y) > brightest) {
                brightest = luminance(sky, x, y);
                brightestRow = y;
            }
    EXPECT_GT(brightest, 100.0f);
    // Rows run from the top down, so the upper half of the picture is the half above the horizon.
    EXPECT_LT(brightestRow, sky.height() / 2) << "the sun is above the horizon";
    // The zenith is a light blue sky, the nadir dark ground.
    const float* zenith = reinterpret_cast<const float*>(sky.row(0));
    // The whole top row stands for one direction, straight up, so its first texel is enough: blue,
    // at index 2, against red, at index 0.
    EXPECT_GT(zenith[2], zenith[0]);
    EXPECT_LT(luminance(sky, 0, 0), 1.0f);
    EXPECT_LT(luminance(sky, 0, sky.height() - 1), luminance(sky, 0, 0));
}

TEST(ResourcePacks, TheStudioAndOvercastMapsReadAsFloatPanoramas)
{
    mountAll();
    // The lower bound is inclusive, the upper one exclusive.
    struct Case {
        const char* path;
        float brightestAtLeast, brightestBelow;
    };
    // The studio's soft boxes are lights; the overcast sky has none.
    for (const Case& c : {Case{":/hdri/studio.hdr", 10.0f, 100.0f}, Case{":/hdri/overcast.hdr", 0.5f, 1.0f}}) {
        SCOPED_TRACE(c.path);
        const Tev::Surfaces::Surface map = panorama(QString::fromLatin1(c.path));
        ASSERT_TRUE(map.hasPixels());
        ASSERT_EQ(map.pixelFormat(), Tev::Surfaces::PF_RGBA32F);
        float brightest = 0.0f;
        for (uint32_t y = 0; y < map.height(); ++y)
            for (uint32_t x = 0; x < map.width(); ++x) {
                const float l = luminance(map, x, y);
                // Checked before the maximum is taken, because std::max(brightest, l) returns
                // `brightest` when l is NaN and the bad texel would go unnoticed.
                ASSERT_TRUE(std::isfinite(l) && l >= 0.0f);
                brightest = std::max(brightest, l);
            }
        EXPECT_GE(brightest, c.brightestAtLeast);
        EXPECT_LT(brightest, c.brightestBelow);
    }
}
