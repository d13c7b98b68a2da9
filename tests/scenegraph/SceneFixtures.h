// Meshes and scenes the scene-graph tests build by hand: a cube from -1 to 1
// with four corners per face.
#pragma once

#include "scenegraph/Mesh.h"

#include <array>

namespace SceneTest {

using Vec3 = std::array<float, 3>;

// The outward normal and the directions of growing u and v of each face of
// the cube; u x v is the normal.
struct CubeFace {
    Vec3 normal;
    Vec3 u;
    Vec3 v;
};
const std::array<CubeFace, 6>& cubeFaces();

enum class CubeCorners {
    // Each face's corners have the face normal and the face's own UVs, inside
    // the UDIM tile (face % 3, face / 3).
    PerFace,
    // Corners at one position share normal and UVs, so the cube welds to 8.
    SharedAtEachPosition
};

// 24 vertices, 4 per face, normals set; one UV set. With twoMaterials the
// faces 0-2 form sub-mesh "wood" and 3-5 sub-mesh "metal"; otherwise one
// sub-mesh "cube" holds all twelve triangles.
Tev::SceneGraph::Mesh::SPtr makeCube(CubeCorners corners, bool twoMaterials = false);

Tev::SceneGraph::Float3Buffer::SPtr float3Buffer(std::initializer_list<Tev::SceneGraph::Float3> values);
Tev::SceneGraph::Float4Buffer::SPtr float4Buffer(std::initializer_list<Tev::SceneGraph::Float4> values);
Tev::SceneGraph::Float2Buffer::SPtr float2Buffer(std::initializer_list<Tev::SceneGraph::Float2> values);
Tev::SceneGraph::TriangleBuffer::SPtr triangleBuffer(std::initializer_list<Tev::SceneGraph::Triangle> values);

} // namespace SceneTest
