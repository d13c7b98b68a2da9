// A cylinder or cone: a top cap, the side and a bottom cap, three entities in
// this order (only the top cap when the height is 0).
#pragma once

#include "scenegraph/MeshBuffer.h"
#include "sceneload/primitives/ISceneGenerator.h"

namespace Tev::SceneLoad {

class ConeGenerator : public UnitScaledGenerator {
public:
    ConeGenerator(float topRadius, float bottomRadius, float height, const Tev::SceneGraph::Float3& centre,
                  uint32_t heightSegments, uint32_t radialSegments, uint32_t capRings);

    std::unique_ptr<Tev::SceneGraph::Scene> generate(const LoadOptions& options) const override;

    float topRadius() const { return m_topRadius; }
    float bottomRadius() const { return m_bottomRadius; }
    float height() const { return m_height; }
    uint32_t heightSegments() const { return m_heightSegments; }
    uint32_t radialSegments() const { return m_radialSegments; }
    uint32_t capRings() const { return m_capRings; }

private:
    float m_topRadius;
    float m_bottomRadius;
    float m_height;
    Tev::SceneGraph::Float3 m_centre;
    uint32_t m_heightSegments;
    uint32_t m_radialSegments;
    uint32_t m_capRings;
};

} // namespace Tev::SceneLoad
