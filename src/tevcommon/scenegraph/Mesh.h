// The geometry of one displayed object: shared per-vertex arrays, UV sets and
// sub-meshes (triangle lists drawn with one material). A producer builds the
// mesh completely on its own thread; afterwards only sub-mesh colours, render
// flags and the UDIM flag change. Per-vertex buffers are never modified once
// stored, so they may be read from several threads.
#pragma once

#include "scenegraph/BoundingBox.h"
#include "scenegraph/Matrix4.h"
#include "scenegraph/MeshBuffer.h"
#include "scenegraph/Resource.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Tev::SceneLoad {
struct TangentSpaceProvider;
}

namespace Tev::SceneGraph {

struct Submesh {
    using SPtr = std::shared_ptr<Submesh>;

    TriangleBuffer::SPtr triangles;
    uint32_t renderFlags = 0x40000000u;
    QString materialId;
    QColor color;
    QString materialLabel;

    uint64_t triangleCount() const { return triangles ? triangles->count() : 0; }
};

// A UDIM tile (tu, tv); sets of tiles list them row by row (tv, then tu).
struct UvTile {
    int32_t tu = 0;
    int32_t tv = 0;
    bool operator<(const UvTile& other) const { return tv != other.tv ? tv < other.tv : tu < other.tu; }
    bool operator==(const UvTile& other) const { return tu == other.tu && tv == other.tv; }
};
using UvTileSet = std::set<UvTile>;

// The tile of one texture coordinate: its integer part, one less below zero.
int32_t uvTileOf(float coordinate);

class Mesh : public Resource {
public:
    using SPtr = std::shared_ptr<Mesh>;

    Mesh();

    void setPositions(const Float3Buffer::SPtr& buffer) { m_positions = nonEmpty(buffer); }
    void setNormals(const Float3Buffer::SPtr& buffer) { m_normals = nonEmpty(buffer); }
    void setTangents(const Float4Buffer::SPtr& buffer) { m_tangents = nonEmpty(buffer); }
    void setBinormals(const Float4Buffer::SPtr& buffer) { m_binormals = nonEmpty(buffer); }
    void setColors(const Float4Buffer::SPtr& buffer) { m_colors = nonEmpty(buffer); }

    const Float3Buffer::SPtr& positions() const { return m_positions; }
    const Float3Buffer::SPtr& normals() const { return m_normals; }
    const Float4Buffer::SPtr& tangents() const { return m_tangents; }
    const Float4Buffer::SPtr& binormals() const { return m_binormals; }
    const Float4Buffer::SPtr& colors() const { return m_colors; }
    const std::vector<Float2Buffer::SPtr>& uvSets() const { return m_uvSets; }
    const std::map<int, std::vector<Float2Buffer::SPtr>>& uvSetsByChannel() const { return m_uvSetsByChannel; }
    const std::vector<Submesh::SPtr>& submeshes() const { return m_submeshes; }

    uint64_t vertexCount() const { return m_positions ? m_positions->count() : 0; }
    Float2Buffer::SPtr uvSet(std::size_t index) const;
    void addUVSet(const Float2Buffer::SPtr& uvs, const QList<int>& channels);

    void addSubmesh(const TriangleBuffer::SPtr& triangles);
    int findSubmesh(const QString& materialId) const;
    uint32_t submeshRenderFlags(int index) const;
    void setSubmeshRenderFlags(uint32_t flags, int index);
    void setAllSubmeshRenderFlags(uint32_t flags);
    void setSubmeshColor(const QColor& color, int index);
    void setSubmeshMaterialId(const QString& materialId, int index);
    void setSubmeshMaterialLabel(const QString& label, int index);

    void setName(const QString& name) { m_name = name; }
    const QString& name() const { return m_name; }
    void setUdim(bool udim) { m_udim = udim; }
    bool isUdim() const { return m_udim; }

    const QByteArray& identity() const { return m_identity; }
    bool operator==(const Mesh& other) const { return m_identity == other.m_identity; }
    bool operator!=(const Mesh& other) const { return !(*this == other); }

    BoundingBox computeBoundingBox(const Matrix4& matrix) const;
    void updateBoundingBox() { m_boundingBox = computeBoundingBox(Matrix4::identity()); }
    void setBoundingBox(const BoundingBox& box) { m_boundingBox = box; }
    const BoundingBox& boundingBox() const { return m_boundingBox; }

    bool computeNormals();
    void computeTangents(const QSharedPointer<Tev::SceneLoad::TangentSpaceProvider>& provider);
    void unweld();
    void weld();
    bool collectUvTiles(UvTileSet& tiles, std::size_t uvIndex, const TriangleBuffer::SPtr& triangles) const;

private:
    template <typename Buffer>
    static Buffer nonEmpty(const Buffer& buffer)
    {
        return buffer && buffer->count() > 0 ? buffer : Buffer();
    }
    bool validIndex(int index) const { return index >= 0 && static_cast<std::size_t>(index) < m_submeshes.size(); }
    // Every vertex buffer rebuilt from the old vertex of each new vertex.
    void replaceVertices(const std::vector<uint32_t>& from);

    BoundingBox m_boundingBox;
    Float3Buffer::SPtr m_positions;
    std::vector<Submesh::SPtr> m_submeshes;
    Float3Buffer::SPtr m_normals;
    Float4Buffer::SPtr m_binormals;
    Float4Buffer::SPtr m_tangents;
    Float4Buffer::SPtr m_colors;
    std::vector<Float2Buffer::SPtr> m_uvSets;
    std::map<int, std::vector<Float2Buffer::SPtr>> m_uvSetsByChannel;
    QString m_name;
    QByteArray m_identity;
    bool m_udim = false;
};

} // namespace Tev::SceneGraph
