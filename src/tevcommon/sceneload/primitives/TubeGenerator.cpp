/*
 * Wraps a grid of cells around a vertical axis, each ring's radius blended between the two ends.
 * generate() measures heights from the foot of the tube, and its corner lambda gets the direction
 * from circleStep(), as the disc does, so a cap with the same segment count meets the rim.
 * CellMesh takes the cells and makes the scene.
 */
#include "sceneload/primitives/TubeGenerator.h"

#include "scenegraph/Scene.h"
#include "sceneload/primitives/CellMesh.h"
#include "sceneload/primitives/CircleSteps.h"

#include <QObject>

#include <cmath>

namespace Tev::SceneLoad {

using Tev::SceneGraph::Float2;
using Tev::SceneGraph::Float3;

TubeGenerator::TubeGenerator(float firstRadius, float secondRadius, float height, const Float3& centre,
                             uint32_t heightSegments, uint32_t radialSegments)
    : m_firstRadius(nonNegativeLength(firstRadius))
    , m_secondRadius(nonNegativeLength(secondRadius))
    , m_height(nonNegativeLength(height))
    , m_centre(centre)
    , m_heightSegments(atLeast(heightSegments, 1u))
    , m_radialSegments(atLeast(radialSegments, 3u))
{
}

std::unique_ptr<Tev::SceneGraph::Scene> TubeGenerator::generate(const LoadOptions& options) const
{
    CellMesh cells(checkedCellCount(m_radialSegments, m_heightSegments), true);
    // The centre is halfway up, so ring heights are added to a point half the height below it.
    const Float3 foot{m_centre.x, m_centre.y - m_height * 0.5f, m_centre.z};
    const float su = 1.f / static_cast<float>(m_radialSegments);
    const float sv = 1.f / static_cast<float>(m_heightSegments);

    const auto corner = [&](uint32_t i, uint32_t k) {
        const CircleStep step = circleStep(i, m_radialSegments);
        // With first radius 1, second radius 3 and 2 height segments, t is 0, 0.5 and 1 and the
        // radius 3, 2 and 1.
        const float t = static_cast<float>(k) / static_cast<float>(m_heightSegments);
        // Ring 0 is the bottom end, so the bottom (second) radius grows into
        // the top (first) one.
        const float r = t * (m_firstRadius - m_secondRadius) + m_secondRadius;
        const Float3 offset{r * step.cosine, t * m_height, r * step.sine};
        Float3 n{offset.x, 0.f, offset.z};
        const float squared = n.x * n.x + n.z * n.z;
        // A ring of radius 0, such as the tip of a cone, has no horizontal direction; its normal
        // stays zero and the division by 0 is avoided.
        if (squared > 0.f) {
            const float length = std::sqrt(squared);
            n = {n.x / length, 0.f, n.z / length};
        }
        return CellCorner{Float3{foot.x + offset.x, foot.y + offset.y, foot.z + offset.z},
                          Float2{static_cast<float>(i) * su, static_cast<float>(k) * sv}, n};
    };

    // The corners go one step around, then one ring up, which turns counter-clockwise seen from
    // outside. The last column uses step m_radialSegments, the same direction as step 0 but with u
    // = 1, so the texture does not run backwards across the seam.
    uint64_t cell = 0;
    for (uint32_t i = 0; i < m_radialSegments; ++i) {
        for (uint32_t k = 0; k < m_heightSegments; ++k, ++cell)
            cells.setCell(cell, corner(i, k), corner(i + 1, k), corner(i + 1, k + 1), corner(i, k + 1));
    }
    return cells.assemble(QStringLiteral("cone"), QObject::tr("Cone"), unitScale(), options);
}

} // namespace Tev::SceneLoad
