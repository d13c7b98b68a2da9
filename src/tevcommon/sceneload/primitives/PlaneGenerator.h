// A flat rectangle in the plane y = 0, centred on the origin and facing +y,
// cut into a grid of cells. Its scene always has unit scale 1.
#pragma once

#include "scenegraph/MeshBuffer.h"
#include "sceneload/primitives/ISceneGenerator.h"

namespace Tev::SceneLoad {

class PlaneGenerator : public ISceneGenerator {
public:
    // The two vectors shape nothing; callers still pass them.
    PlaneGenerator(float width, float depth, uint32_t segmentsX, uint32_t segmentsZ,
                   const Tev::SceneGraph::Float3& first, const Tev::SceneGraph::Float3& second);

    std::unique_ptr<Tev::SceneGraph::Scene> generate(const LoadOptions& options) const override;

    float width() const { return m_width; }
    float depth() const { return m_depth; }
    uint32_t segmentsX() const { return m_segmentsX; }
    uint32_t segmentsZ() const { return m_segmentsZ; }

private:
    float m_width;
    float m_depth;
    uint32_t m_segmentsX;
    uint32_t m_segmentsZ;
};

} // namespace Tev::SceneLoad
