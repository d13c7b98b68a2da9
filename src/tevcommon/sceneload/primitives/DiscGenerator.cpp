/*
 * Lays out a disc as segments × rings cells and turns each corner into place before it is stored.
 * The constructor clamps the parameters, generate() builds one rigid placement, and its corner
 * lambda derives position and texture coordinate from a step and a ring number. CellMesh collects
 * the cells and makes the scene.
 */
#include "sceneload/primitives/DiscGenerator.h"

#include "scenegraph/Scene.h"
#include "sceneload/primitives/CellMesh.h"
#include "sceneload/primitives/CircleSteps.h"

#include <QObject>

#include <Eigen/Geometry>

namespace Tev::SceneLoad {

using Tev::SceneGraph::Float2;
using Tev::SceneGraph::Float3;

namespace {

float radians(float degrees)
{
    return static_cast<float>(static_cast<double>(degrees) * M_PI / 180.0);
}

Float3 toFloat3(const Eigen::Vector3f& v)
{
    return {v.x(), v.y(), v.z()};
}

} // namespace

DiscGenerator::DiscGenerator(float radius, uint32_t segments, uint32_t rings, const Float3& centre,
                             const Float3& rotation)
    : m_radius(nonNegativeLength(radius))
    , m_segments(atLeast(segments, 3u))
    , m_rings(atLeast(rings, 1u))
    , m_centre(centre)
    , m_rotation(rotation)
{
}

std::unique_ptr<Tev::SceneGraph::Scene> DiscGenerator::generate(const LoadOptions& options) const
{
    CellMesh cells(checkedCellCount(m_segments, m_rings), true);

    // The rightmost factor acts on a point first, so swapping factors changes the result as soon
    // as two angles are not 0.
    const Eigen::Matrix3f turn = (Eigen::AngleAxisf(radians(m_rotation.x), Eigen::Vector3f::UnitX()) *
                                  Eigen::AngleAxisf(radians(m_rotation.y), Eigen::Vector3f::UnitY()) *
                                  Eigen::AngleAxisf(radians(m_rotation.z), Eigen::Vector3f::UnitZ()))
                                     .toRotationMatrix();
    Eigen::Affine3f placement = Eigen::Affine3f::Identity();
    placement.linear() = turn;
    placement.translation() = Eigen::Vector3f(m_centre.x, m_centre.y, m_centre.z);
    // The disc is flat, so one turned +y serves every corner; the translation must not enter a
    // direction.
    const Float3 normal = toFloat3(placement.rotation() * Eigen::Vector3f::UnitY());

    const float su = 1.f / static_cast<float>(m_segments);
    const float sv = 1.f / static_cast<float>(m_rings);
    // Ring 0 is the centre and ring m_rings the rim: with radius 2 and 4 rings, j = 1 gives rho
    // 0.5. The second texture coordinate runs from 0 down to -1.
    const auto corner = [&](uint32_t i, uint32_t j) {
        const CircleStep step = circleStep(i, m_segments);
        const float rho = static_cast<float>(j) / static_cast<float>(m_rings) * m_radius;
        const Eigen::Vector3f local(step.cosine * rho, 0.f, step.sine * rho);
        return CellCorner{toFloat3(placement * local),
                          Float2{static_cast<float>(i) * su, -(static_cast<float>(j) * sv)}, normal};
    };

    // Cells are numbered i * m_rings + j, which fills the mesh without gaps. In ring 0 corners a
    // and d both lie on the centre, so the first triangle of that cell has no area and the second
    // one shows.
    uint64_t cell = 0;
    for (uint32_t i = 0; i < m_segments; ++i) {
        for (uint32_t j = 0; j < m_rings; ++j, ++cell) {
            // Vertices c0, c3, c1, c1, c3, c2: counter-clockwise seen along
            // the normal, where c0, c1, c2, c3 would turn the other way.
            cells.setCell(cell, corner(i, j), corner(i, j + 1), corner(i + 1, j + 1), corner(i + 1, j));
        }
    }
    return cells.assemble(QStringLiteral("disc"), QObject::tr("Disc"), unitScale(), options);
}

} // namespace Tev::SceneLoad
