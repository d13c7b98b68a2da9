// A flat disc of rings around its centre, turned by three angles and placed
// at its centre; its triangles turn counter-clockwise seen from the side its
// normal points to.
#pragma once

#include "scenegraph/MeshBuffer.h"
#include "sceneload/primitives/ISceneGenerator.h"

namespace Tev::SceneLoad {

class DiscGenerator : public UnitScaledGenerator {
public:
    // rotation: degrees about x, y and z; a point turns about z first, then
    // y, then x.
    DiscGenerator(float radius, uint32_t segments, uint32_t rings, const Tev::SceneGraph::Float3& centre,
                  const Tev::SceneGraph::Float3& rotation);

    std::unique_ptr<Tev::SceneGraph::Scene> generate(const LoadOptions& options) const override;

    float radius() const { return m_radius; }
    uint32_t segments() const { return m_segments; }
    uint32_t rings() const { return m_rings; }

private:
    float m_radius;
    uint32_t m_segments;
    uint32_t m_rings;
    Tev::SceneGraph::Float3 m_centre;
    Tev::SceneGraph::Float3 m_rotation;
};

} // namespace Tev::SceneLoad
