// The side of a cylinder or truncated cone around a vertical axis through the
// centre, without caps; its normals are horizontal, also on a cone.
#pragma once

#include "scenegraph/MeshBuffer.h"
#include "sceneload/primitives/ISceneGenerator.h"

namespace Tev::SceneLoad {

class TubeGenerator : public UnitScaledGenerator {
public:
    // The tube spans centre.y ± height/2; the first radius is that of its top
    // end and the second that of its bottom end, as a cone's caps have them.
    TubeGenerator(float firstRadius, float secondRadius, float height, const Tev::SceneGraph::Float3& centre,
                  uint32_t heightSegments, uint32_t radialSegments);

    std::unique_ptr<Tev::SceneGraph::Scene> generate(const LoadOptions& options) const override;

    float firstRadius() const { return m_firstRadius; }
    float secondRadius() const { return m_secondRadius; }
    float height() const { return m_height; }
    uint32_t heightSegments() const { return m_heightSegments; }
    uint32_t radialSegments() const { return m_radialSegments; }

private:
    float m_firstRadius;
    float m_secondRadius;
    float m_height;
    Tev::SceneGraph::Float3 m_centre;
    uint32_t m_heightSegments;
    uint32_t m_radialSegments;
};

} // namespace Tev::SceneLoad
