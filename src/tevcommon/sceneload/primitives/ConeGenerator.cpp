/*
 * Builds the capped shape from finished part scenes instead of laying out cells itself. The
 * constructor clamps the parameters once; generate() then hands the same centre, height and
 * segment count to two discs and a tube, so that their rims meet, and gathers the entities in one
 * scene.
 */
#include "sceneload/primitives/ConeGenerator.h"

#include "scenegraph/Scene.h"
#include "sceneload/primitives/CellMesh.h"
#include "sceneload/primitives/DiscGenerator.h"
#include "sceneload/primitives/TubeGenerator.h"

namespace Tev::SceneLoad {

using Tev::SceneGraph::Float3;

ConeGenerator::ConeGenerator(float topRadius, float bottomRadius, float height, const Float3& centre,
                             uint32_t heightSegments, uint32_t radialSegments, uint32_t capRings)
    : m_topRadius(nonNegativeLength(topRadius))
    , m_bottomRadius(nonNegativeLength(bottomRadius))
    , m_height(nonNegativeLength(height))
    , m_centre(centre)
    , m_heightSegments(atLeast(heightSegments, 1u))
    , m_radialSegments(atLeast(radialSegments, 3u))
    , m_capRings(atLeast(capRings, 1u))
{
}

std::unique_ptr<Tev::SceneGraph::Scene> ConeGenerator::generate(const LoadOptions& options) const
{
    auto scene = std::make_unique<Tev::SceneGraph::Scene>();
    const Float3 noTurn{0.f, 0.f, 0.f};

    // With height 2 and centre.y 1 the caps lie at y = 2 and y = 0, the two ends of the tube's
    // span.
    const DiscGenerator top(m_topRadius, m_radialSegments, m_capRings,
                            Float3{m_centre.x + 0.f, m_height * 0.5f + m_centre.y, m_centre.z + 0.f}, noTurn);
    scene->addEntities(top.generate(options)->entities());

    // The constructor has turned a negative or NaN height into 0, so those too end up with the top
    // cap alone.
    if (m_height > 0.f) {
        const TubeGenerator side(m_topRadius, m_bottomRadius, m_height, m_centre, m_heightSegments, m_radialSegments);
        scene->addEntities(side.generate(options)->entities());
        // Half a turn about z makes the bottom cap face -y.
        const DiscGenerator bottom(m_bottomRadius, m_radialSegments, m_capRings,
                                   Float3{m_centre.x + 0.f, m_height * -0.5f + m_centre.y, m_centre.z + 0.f},
                                   Float3{0.f, 0.f, 180.f});
        scene->addEntities(bottom.generate(options)->entities());
    }
    // The parts carry their default unit scale of 1 until here, so this has to follow the last
    // addEntities().
    scene->setUnitScaleRecursive(unitScale());
    return scene;
}

} // namespace Tev::SceneLoad
