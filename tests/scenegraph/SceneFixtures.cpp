/*
 * Builds a cube mesh and small buffers from literal values. The cube is made face by face from a
 * table of directions, and its twelve triangles are gathered in face order before being cut into
 * sub-meshes as consecutive runs. The order of the table therefore decides both the vertex numbers
 * and the sub-mesh a face belongs to. The buffer helpers share one template that allocates by list
 * length and copies in order.
 */
#include "SceneFixtures.h"

#include <cmath>
#include <vector>

namespace SceneTest {

using namespace Tev::SceneGraph;

const std::array<CubeFace, 6>& cubeFaces()
{
    static const std::array<CubeFace, 6> faces{{
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    }};
    return faces;
}

namespace {
template <typename T>
typename MeshBuffer<T>::SPtr bufferOf(std::initializer_list<T> values)
{
    auto buffer = MeshBuffer<T>::allocate(values.size());
    uint64_t i = 0;
    for (const T& value : values)
        (*buffer)[i++] = value;
    return buffer;
}
} // namespace

Float3Buffer::SPtr float3Buffer(std::initializer_list<Float3> values) { return bufferOf(values); }
Float4Buffer::SPtr float4Buffer(std::initializer_list<Float4> values) { return bufferOf(values); }
Float2Buffer::SPtr float2Buffer(std::initializer_list<Float2> values) { return bufferOf(values); }
TriangleBuffer::SPtr triangleBuffer(std::initializer_list<Triangle> values) { return bufferOf(values); }

Mesh::SPtr makeCube(CubeCorners corners, bool twoMaterials)
{
    auto positions = Float3Buffer::allocate(24);
    auto normals = Float3Buffer::allocate(24);
    auto uvs = Float2Buffer::allocate(24);
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const float faceUv[4][2] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.9f, 0.9f}, {0.1f, 0.9f}};
    std::vector<Triangle> triangles;
    for (uint32_t f = 0; f < 6; ++f) {
        const CubeFace& face = cubeFaces()[f];
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t k = 4 * f + c;
            Float3 p{};
            // Treats x, y and z as an array, which relies on Float3 keeping them next to each
            // other. Face 0, corner 0 gives (1,0,0) - (0,1,0) - (0,0,1) = (1,-1,-1).
            float* pv = &p.x;
            for (int axis = 0; axis < 3; ++axis)
                pv[axis] = face.normal[axis] + signs[c][0] * face.u[axis] + signs[c][1] * face.v[axis];
            (*positions)[k] = p;
            // Face 4, for example, falls in tile (1, 1), so its u and v run from 1.1 to 1.9.
            if (corners == CubeCorners::PerFace) {
                (*normals)[k] = {face.normal[0], face.normal[1], face.normal[2]};
                (*uvs)[k] = {faceUv[c][0] + float(f % 3), faceUv[c][1] + float(f / 3)};
            } else {
                // Corners lie at distance sqrt(3) from the centre, so this gives unit normals. The
                // z term in v keeps the UVs of all eight positions distinct.
                const float s = 1.f / std::sqrt(3.f);
                (*normals)[k] = {p.x * s, p.y * s, p.z * s};
                (*uvs)[k] = {0.25f * (p.x + 2.f), 0.25f * (p.y + 2.f) + 0.1f * p.z};
            }
        }
        // Corners run counter-clockwise seen from outside, and both triangles keep that winding
        // along the shared diagonal.
        triangles.push_back({{4 * f, 4 * f + 1, 4 * f + 2}});
        triangles.push_back({{4 * f, 4 * f + 2, 4 * f + 3}});
    }
    auto mesh = std::make_shared<Mesh>();
    mesh->setName(QStringLiteral("cube"));
    mesh->setPositions(positions);
    mesh->setNormals(normals);
    mesh->addUVSet(uvs, {0});
    auto addPart = [&mesh, &triangles](std::size_t first, std::size_t count, const QString& material) {
        auto buffer = TriangleBuffer::allocate(count);
        for (std::size_t i = 0; i < count; ++i)
            (*buffer)[i] = triangles[first + i];
        mesh->addSubmesh(buffer);
        const int index = static_cast<int>(mesh->submeshes().size()) - 1;
        mesh->setSubmeshMaterialId(material, index);
        mesh->setSubmeshMaterialLabel(material, index);
    };
    if (twoMaterials) {
        // Two triangles per face, so six cover three faces.
        addPart(0, 6, QStringLiteral("wood"));
        addPart(6, 6, QStringLiteral("metal"));
    } else {
        addPart(0, 12, QStringLiteral("cube"));
    }
    return mesh;
}

} // namespace SceneTest
