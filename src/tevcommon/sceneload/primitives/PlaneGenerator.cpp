/*
 * Cuts a rectangle into cells and writes each with its own four corners, all with the normal +y.
 * The constructor only clamps sizes and counts; generate() walks the grid column by column, and
 * CellMesh turns the filled cells into the scene.
 */
#include "sceneload/primitives/PlaneGenerator.h"

#include "scenegraph/Scene.h"
#include "sceneload/primitives/CellMesh.h"

#include <QObject>

namespace Tev::SceneLoad {

using Tev::SceneGraph::Float2;
using Tev::SceneGraph::Float3;

// A width or depth clamped to 0 still yields the full number of cells, only without area.
PlaneGenerator::PlaneGenerator(float width, float depth, uint32_t segmentsX, uint32_t segmentsZ, const Float3&,
                               const Float3&)
    : m_width(nonNegativeLength(width))
    , m_depth(nonNegativeLength(depth))
    , m_segmentsX(atLeast(segmentsX, 1u))
    , m_segmentsZ(atLeast(segmentsZ, 1u))
{
}

std::unique_ptr<Tev::SceneGraph::Scene> PlaneGenerator::generate(const LoadOptions& options) const
{
    CellMesh cells(checkedCellCount(m_segmentsX, m_segmentsZ), true);
    const float sx = 1.f / static_cast<float>(m_segmentsX);
    const float sz = 1.f / static_cast<float>(m_segmentsZ);
    const float stepX = sx * m_width;
    const float stepZ = sz * m_depth;
    const Float3 up{0.f, 1.f, 0.f};
    uint64_t cell = 0;
    // Columns start at +x and advance towards -x; rows advance towards +z.
    for (uint32_t t = 0; t < m_segmentsX; ++t) {
        const auto ft = static_cast<float>(t);
        for (uint32_t k = 0; k < m_segmentsZ; ++k, ++cell) {
            const auto fk = static_cast<float>(k);
            // Corner a is computed from the indices, the other three by adding one step to it.
            // With width 4 and 2 columns, stepX is 2: column 0 spans x = 2 to 0 and column 1 spans
            // 0 to -2. The order a, b, c, d turns counter-clockwise seen from +y, matching the
            // normal.
            const Float3 a{(-ft * sx) * m_width + m_width * 0.5f, 0.f, (fk * sz) * m_depth - m_depth * 0.5f};
            const Float3 b{a.x - stepX, a.y, a.z};
            const Float3 c{b.x, b.y, b.z + stepZ};
            const Float3 d{c.x + stepX, c.y, c.z};
            // Both texture coordinates run from 0 down to -1; with 2 columns u takes the values 0,
            // -0.5 and -1.
            const float u0 = -(ft * sx);
            const float u1 = -((ft + 1.f) * sx);
            const float v0 = -(fk * sz);
            const float v1 = -((fk + 1.f) * sz);
            cells.setCell(cell, {a, Float2{u0, v0}, up}, {b, Float2{u1, v0}, up}, {c, Float2{u1, v1}, up},
                          {d, Float2{u0, v1}, up});
        }
    }
    return cells.assemble(QStringLiteral("plane"), QObject::tr("Plane"), 1.0, options);
}

} // namespace Tev::SceneLoad
