/*
 * Collects quads as cells of six unshared vertices and two triangles, then wraps them in a scene
 * with a single entity. The constructor sizes all buffers once, and setCell fills the slots that
 * belong to a cell number. Every cell has to be set before assemble, which derives bounds and, if
 * needed, normals from the buffers.
 */
#include "sceneload/primitives/CellMesh.h"

#include "scenegraph/Entity.h"
#include "scenegraph/EntityComponent.h"
#include "scenegraph/Mesh.h"
#include "scenegraph/Scene.h"

#include <limits>
#include <new>

namespace Tev::SceneLoad {

using namespace Tev::SceneGraph;

uint64_t checkedCellCount(uint64_t outer, uint64_t inner)
{
    // Six vertices per cell must fit 32-bit indices, which allows 715827882 cells. Dividing avoids
    // overflow in the product: for outer 1000000 the limit is 715, so inner 716 throws.
    constexpr uint64_t maxCells = std::numeric_limits<uint32_t>::max() / 6;
    if (outer != 0 && inner > maxCells / outer)
        throw std::bad_alloc();
    return outer * inner;
}

CellMesh::CellMesh(uint64_t cellCount, bool withNormals)
{
    const uint64_t cells = checkedCellCount(cellCount, 1);
    m_positions = Float3Buffer::allocate(6 * cells);
    if (withNormals)
        m_normals = Float3Buffer::allocate(6 * cells);
    m_uvs = Float2Buffer::allocate(6 * cells);
    m_triangles = TriangleBuffer::allocate(2 * cells);
}

void CellMesh::setVertex(uint64_t index, const CellCorner& corner)
{
    (*m_positions)[index] = corner.position;
    (*m_uvs)[index] = corner.uv;
    if (m_normals)
        (*m_normals)[index] = corner.normal;
}

// Splits the quad along b-d into (a, b, d) and (d, b, c), both turning the way a, b, c, d do. Cell
// 1 fills vertices 6 to 11 and triangles 2 and 3. The cell number must be below the constructor's
// count.
void CellMesh::setCell(uint64_t cell, const CellCorner& a, const CellCorner& b, const CellCorner& c,
                       const CellCorner& d)
{
    const uint64_t first = 6 * cell;
    setVertex(first, a);
    setVertex(first + 1, b);
    setVertex(first + 2, d);
    setVertex(first + 3, d);
    setVertex(first + 4, b);
    setVertex(first + 5, c);
    const auto index = static_cast<uint32_t>(first);
    (*m_triangles)[2 * cell] = Triangle{{index, index + 1, index + 2}};
    (*m_triangles)[2 * cell + 1] = Triangle{{index + 3, index + 4, index + 5}};
}

std::unique_ptr<Scene> CellMesh::assemble(const QString& entityName, const QString& label, double unitScale,
                                          const LoadOptions& options) const
{
    auto mesh = std::make_shared<Mesh>();
    mesh->setPositions(m_positions);
    if (m_normals)
        mesh->setNormals(m_normals);
    mesh->addUVSet(m_uvs, {});
    mesh->addSubmesh(m_triangles);
    if (!m_normals)
        mesh->computeNormals();
    // Comes after the normals because it tests for them.
    if (options.testFlag(LoadOptions::ComputeTangents) && mesh->normals() && !mesh->uvSets().empty())
        mesh->computeTangents(options.tangentSpaceProvider());
    mesh->updateBoundingBox();

    auto entity = Entity::SPtr::create(entityName);
    entity->setLabel(label);
    auto display = std::make_unique<MeshDisplayComponent>(entity.data());
    MeshDisplayComponent* shown = display.get();
    entity->setDisplay(display.release());
    shown->setMesh(mesh);

    auto scene = std::make_unique<Scene>();
    scene->addEntity(entity);
    scene->setUnitScaleRecursive(unitScale);
    return scene;
}

// NaN fails the comparison as well and gives 0.
float nonNegativeLength(float value)
{
    return value > 0.f ? value : 0.f;
}

} // namespace Tev::SceneLoad
