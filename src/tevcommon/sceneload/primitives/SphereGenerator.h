// A latitude-longitude sphere: rings from the bottom pole to the top one,
// segments around the vertical axis, its seam on the -z side of the centre.
#pragma once

#include "scenegraph/MeshBuffer.h"
#include "sceneload/primitives/ISceneGenerator.h"

namespace Tev::SceneLoad {

class SphereGenerator : public UnitScaledGenerator {
public:
    SphereGenerator(float radius, uint32_t rings, uint32_t segments, const Tev::SceneGraph::Float3& centre);

    std::unique_ptr<Tev::SceneGraph::Scene> generate(const LoadOptions& options) const override;

    float radius() const { return m_radius; }
    uint32_t rings() const { return m_rings; }
    uint32_t segments() const { return m_segments; }

private:
    float m_radius;
    uint32_t m_rings;
    uint32_t m_segments;
    Tev::SceneGraph::Float3 m_centre;
};

} // namespace Tev::SceneLoad
