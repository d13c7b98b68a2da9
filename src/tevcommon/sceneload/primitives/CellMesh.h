// The arrays of a generated shape made of cells (two triangles with six
// vertices of their own, no vertex shared), and the assembly of the one-entity
// scene that shows them.
#pragma once

#include "scenegraph/MeshBuffer.h"
#include "sceneload/LoadOptions.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace Tev::SceneGraph {
class Scene;
}

namespace Tev::SceneLoad {

struct CellCorner {
    Tev::SceneGraph::Float3 position;
    Tev::SceneGraph::Float2 uv;
    Tev::SceneGraph::Float3 normal;
};

// The cells of an outer × inner grid; throws std::bad_alloc when their six
// vertices each would not be addressable by 32-bit indices.
uint64_t checkedCellCount(uint64_t outer, uint64_t inner);

class CellMesh {
public:
    // Without normals the mesh computes them from its triangles.
    CellMesh(uint64_t cellCount, bool withNormals);

    // Cell c gets vertices a, b, d, d, b, c (corners in turning order), so
    // both triangles turn like a, b, c, d.
    void setCell(uint64_t cell, const CellCorner& a, const CellCorner& b, const CellCorner& c, const CellCorner& d);

    std::unique_ptr<Tev::SceneGraph::Scene> assemble(const QString& entityName, const QString& label, double unitScale,
                                                     const LoadOptions& options) const;

private:
    void setVertex(uint64_t index, const CellCorner& corner);

    Tev::SceneGraph::Float3Buffer::SPtr m_positions;
    Tev::SceneGraph::Float3Buffer::SPtr m_normals;
    Tev::SceneGraph::Float2Buffer::SPtr m_uvs;
    Tev::SceneGraph::TriangleBuffer::SPtr m_triangles;
};

// Clamps of the shape parameters: a length not greater than 0 (NaN too)
// becomes 0, a count below the minimum becomes the minimum.
float nonNegativeLength(float value);
template <typename Count>
Count atLeast(Count value, Count minimum)
{
    return value < minimum ? minimum : value;
}

} // namespace Tev::SceneLoad
