/*
 * Samples a sphere by two angles and joins neighbouring samples into segments × rings cells. In
 * generate() the corner lambda turns a segment and a ring number into position, texture coordinate
 * and outward normal, and the loops pass four such corners per cell to CellMesh, which builds the
 * scene.
 */
#include "sceneload/primitives/SphereGenerator.h"

#include "scenegraph/Scene.h"
#include "sceneload/primitives/CellMesh.h"

#include <QObject>

#include <cmath>

namespace Tev::SceneLoad {

using Tev::SceneGraph::Float2;
using Tev::SceneGraph::Float3;

namespace {

struct Angle {
    float cosine;
    float sine;
};

// The angle is worked out in double and narrowed once, just before the float cosine and sine.
Angle angle(double radians)
{
    const auto value = static_cast<float>(radians);
    return {std::cos(value), std::sin(value)};
}

} // namespace

// Fewer than 2 rings or 3 segments would enclose no volume.
SphereGenerator::SphereGenerator(float radius, uint32_t rings, uint32_t segments, const Float3& centre)
    : m_radius(nonNegativeLength(radius))
    , m_rings(atLeast(rings, 2u))
    , m_segments(atLeast(segments, 3u))
    , m_centre(centre)
{
}

std::unique_ptr<Tev::SceneGraph::Scene> SphereGenerator::generate(const LoadOptions& options) const
{
    CellMesh cells(checkedCellCount(m_segments, m_rings), true);
    const float su = 1.f / static_cast<float>(m_segments);
    const float sv = 1.f / static_cast<float>(m_rings);
    const Float3 c = m_centre;
    const float r = m_radius;

    // At j = 0 theta is -90 degrees, which puts the corner on the -z side; a quarter of the
    // segments later it is 0 and the corner lies towards -x. Phi runs from 0 at the bottom to 180
    // degrees at the top.
    const auto corner = [&](uint32_t j, uint32_t g) {
        const Angle theta = angle(static_cast<double>(j) / m_segments * (2.0 * M_PI) - M_PI / 2.0);
        const Angle phi = angle(static_cast<double>(g) * M_PI / m_rings);
        CellCorner result;
        result.position = {c.x - theta.cosine * r * phi.sine, c.y - phi.cosine * r, theta.sine * r * phi.sine + c.z};
        result.uv = {static_cast<float>(j) * su, static_cast<float>(g) * sv};
        Float3 n{result.position.x - c.x, result.position.y - c.y, result.position.z - c.z};
        const float squared = n.x * n.x + n.y * n.y + n.z * n.z;
        // With radius 0 every corner falls on the centre; the normal then stays zero instead of
        // being divided by 0.
        if (squared > 0.f) {
            const float length = std::sqrt(squared);
            n = {n.x / length, n.y / length, n.z / length};
        }
        result.normal = n;
        return result;
    };

    // The corners turn counter-clockwise seen from outside. Where a cell touches a pole two of its
    // corners meet, so one of its two triangles shrinks to nothing.
    uint64_t cell = 0;
    for (uint32_t j = 0; j < m_segments; ++j) {
        for (uint32_t g = 0; g < m_rings; ++g, ++cell)
            cells.setCell(cell, corner(j, g), corner(j + 1, g), corner(j + 1, g + 1), corner(j, g + 1));
    }
    return cells.assemble(QStringLiteral("sphere"), QObject::tr("Sphere"), unitScale(), options);
}

} // namespace Tev::SceneLoad
