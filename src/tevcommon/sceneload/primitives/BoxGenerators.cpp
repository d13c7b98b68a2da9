/*
 * Builds box scenes by passing six quads to a CellMesh, one cell per face. The eight corners come
 * from size and centre, and a fixed table picks four of them for each face. Inversion changes just
 * the order in which a face's corners are handed over. The nested variant runs the plain generator
 * twice and gathers the entities of both results in one scene.
 */
#include "sceneload/primitives/BoxGenerators.h"

#include "scenegraph/Scene.h"
#include "sceneload/primitives/CellMesh.h"

#include <QObject>

namespace Tev::SceneLoad {

using Tev::SceneGraph::Float2;
using Tev::SceneGraph::Float3;

namespace {

BoxSegments clampedSegments(const BoxSegments& segments)
{
    return {atLeast(segments[0], 1), atLeast(segments[1], 1), atLeast(segments[2], 1)};
}

// The four corners of each face, counter-clockwise seen from outside:
// -x, +z, +x, -z, +y, -y.
constexpr int faceCorners[6][4] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}, {5, 6, 7, 4}, {0, 3, 2, 1}};
// Runs parallel to a row of faceCorners, so every face shows the full 0 to 1 square.
constexpr Float2 faceUVs[4] = {{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}};

} // namespace

BoxGenerator::BoxGenerator(const Float3& size, const BoxSegments& segments, const Float3& centre, bool inverted)
    : m_size(size)
    , m_segments(clampedSegments(segments))
    , m_centre(centre)
    , m_inverted(inverted)
{
}

std::unique_ptr<Tev::SceneGraph::Scene> BoxGenerator::generate(const LoadOptions& options) const
{
    const Float3 h{m_size.x * 0.5f, m_size.y * 0.5f, m_size.z * 0.5f};
    const Float3 c = m_centre;
    // Corners 0 to 3 lie at -h.y and corner i + 4 shares x and z with corner i; faceCorners relies
    // on this numbering. Size 2 on each axis around the origin puts corner 0 at (-1, -1, -1) and
    // corner 6 at (1, 1, 1).
    const Float3 corners[8] = {
        {-h.x + c.x, -h.y + c.y, -h.z + c.z}, {-h.x + c.x, -h.y + c.y, h.z + c.z},
        {h.x + c.x, -h.y + c.y, h.z + c.z},   {h.x + c.x, -h.y + c.y, -h.z + c.z},
        {-h.x + c.x, h.y + c.y, -h.z + c.z},  {-h.x + c.x, h.y + c.y, h.z + c.z},
        {h.x + c.x, h.y + c.y, h.z + c.z},    {h.x + c.x, h.y + c.y, -h.z + c.z},
    };

    // The mesh computes the normals from the triangles.
    CellMesh cells(6, false);
    for (int f = 0; f < 6; ++f) {
        CellCorner q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = {corners[faceCorners[f][i]], faceUVs[i], Float3{0.f, 0.f, 0.f}};
        // Swapping the second and fourth corner reverses the winding, while each position keeps
        // its UV.
        if (m_inverted)
            cells.setCell(f, q[0], q[3], q[2], q[1]);
        else
            cells.setCell(f, q[0], q[1], q[2], q[3]);
    }
    return cells.assemble(QStringLiteral("box"), QObject::tr("Box"), unitScale(), options);
}

HollowBoxGenerator::HollowBoxGenerator(const Float3& size, const BoxSegments& segments, const Float3& centre)
    : BoxGenerator(size, segments, centre, true)
{
}

InnerBoxGenerator::InnerBoxGenerator(const Float3& size, const BoxSegments& segments, const Float3& centre)
    : m_size(size)
    , m_segments(clampedSegments(segments))
    , m_centre(centre)
{
}

std::unique_ptr<Tev::SceneGraph::Scene> InnerBoxGenerator::generate(const LoadOptions& options) const
{
    auto scene = std::make_unique<Tev::SceneGraph::Scene>();
    BoxGenerator inner(Float3{m_size.x * 0.5f, m_size.y * 0.5f, m_size.z * 0.5f}, m_segments, m_centre, false);
    inner.setUnitScale(unitScale());
    // The generated scene is a temporary that dies at the end of the statement, so its entities
    // are handed on within it.
    scene->addEntities(inner.generate(options)->entities());
    BoxGenerator outer(m_size, m_segments, m_centre, true);
    outer.setUnitScale(unitScale());
    scene->addEntities(outer.generate(options)->entities());
    // The generators scaled their own scenes; this joint one needs the value too.
    scene->setUnitScaleRecursive(unitScale());
    return scene;
}

} // namespace Tev::SceneLoad
