/*
 * Builds and reshapes triangle geometry: normals, tangents, bounds, the UV tiles it touches, and
 * the splitting or merging of vertices. Per-vertex arrays run parallel, so one index reads
 * position, normal, colour and UV alike, and each array must be as long as the positions. Tangents
 * need normals and a UV set first, and are produced by an external provider that calls back into
 * small functions here. Splitting and merging share one path: choose an old vertex for each new
 * one, rebuild the arrays, then renumber the triangles.
 */
#include "scenegraph/Mesh.h"

#include "scenegraph/TangentSpaceLibrary.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Tev::SceneGraph {

namespace {

// Right-handed cross product: x cross y gives z, so the order of the arguments decides which way a
// face normal points.
Float3 cross(const Float3& a, const Float3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length(const Float3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A vector of length 1e-7 or less is left as it is, which avoids dividing by zero for degenerate
// triangles. A NaN length fails the test too.
void normalizeIfLong(Float3& v)
{
    const float len = length(v);
    if (len > 1e-7f) {
        v.x /= len;
        v.y /= len;
        v.z /= len;
    }
}

// Plain float order, extended so that NaN sorts after every number and equals
// itself: the sort needs a strict weak order whatever a file holds.
bool lessWithNaNLast(float a, float b)
{
    // A NaN is never less, not even than another NaN, so two NaNs count as equal and can merge in
    // weld.
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}

// Compares the first `count` floats of two elements; -1, 0 or 1.
template <typename T>
int compareElements(const T& a, const T& b, int count)
{
    // Reads the element as a plain run of floats, so T must start with at least count of them, as
    // Float2, Float3 and Float4 do.
    const float* pa = reinterpret_cast<const float*>(&a);
    const float* pb = reinterpret_cast<const float*>(&b);
    for (int i = 0; i < count; ++i) {
        if (lessWithNaNLast(pa[i], pb[i]))
            return -1;
        if (lessWithNaNLast(pb[i], pa[i]))
            return 1;
    }
    return 0;
}

// Element i of the result is source element from[i]: with from = 2, 0, 2 the result holds old
// elements 2, 0 and 2. A null source stays null, so an attribute the mesh lacks is not invented.
template <typename T>
typename MeshBuffer<T>::SPtr gather(const typename MeshBuffer<T>::SPtr& source, const std::vector<uint32_t>& from)
{
    if (!source)
        return {};
    auto result = MeshBuffer<T>::allocate(from.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        (*result)[i] = (*source)[from[i]];
    return result;
}

// Calls f with a reference to every corner's vertex index, in sub-mesh and
// triangle order.
template <typename F>
void forEachCornerIndex(const std::vector<Submesh::SPtr>& submeshes, F f)
{
    for (const auto& submesh : submeshes) {
        for (uint64_t t = 0; t < submesh->triangleCount(); ++t) {
            // The reference points into the triangle buffer itself, so f may rewrite the index in
            // place. A buffer used by two sub-meshes would be passed over twice, which would
            // renumber it twice in weld.
            for (uint32_t& index : (*submesh->triangles)[t].indices)
                f(index);
        }
    }
}

// Per-sub-mesh data the tangent-space callbacks answer from.
struct TangentUserData {
    // Borrowed pointers: computeTangents owns the two output buffers and keeps them alive while
    // the provider runs.
    const Mesh* mesh;
    const Submesh* submesh;
    Float4Buffer* tangents;
    Float4Buffer* binormals;

    // Turns a provider's face and corner into a vertex index. Faces are numbered within the one
    // sub-mesh, starting at 0.
    uint32_t vertex(int face, int corner) const
    {
        return (*submesh->triangles)[static_cast<uint64_t>(face)].indices[corner];
    }
};

int tangentNumFaces(void* userData)
{
    return static_cast<int>(static_cast<TangentUserData*>(userData)->submesh->triangleCount());
}

// The corner's value of a per-vertex float3 array of the mesh.
template <const Float3Buffer::SPtr& (Mesh::*Array)() const>
void tangentCornerFloat3(void* userData, float out[3], int face, int corner)
{
    auto* data = static_cast<TangentUserData*>(userData);
    const Float3& v = (*(data->mesh->*Array)())[data->vertex(face, corner)];
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Tangents follow the first UV set only; computeTangents returns early when there is none, so
// front() is valid here.
void tangentTexCoord(void* userData, float uv[2], int face, int corner)
{
    auto* data = static_cast<TangentUserData*>(userData);
    const Float2& t = (*data->mesh->uvSets().front())[data->vertex(face, corner)];
    uv[0] = t.u;
    uv[1] = t.v;
}

// The binormal is not supplied by the provider but rebuilt as sign * cross(normal, tangent), so a
// sign of -1 flips it for mirrored UVs. Results are stored per vertex: when several corners share
// a vertex, the last one reported stays.
void tangentResult(void* userData, const float tangent[3], float sign, int face, int corner)
{
    auto* data = static_cast<TangentUserData*>(userData);
    const uint32_t v = data->vertex(face, corner);
    const Float3 t{tangent[0], tangent[1], tangent[2]};
    const Float3 b = cross((*data->mesh->normals())[v], t);
    (*data->tangents)[v] = {t.x, t.y, t.z, 1.f};
    (*data->binormals)[v] = {sign * b.x, sign * b.y, sign * b.z, 0.f};
}

const Tev::SceneLoad::TangentSpaceCallbacks tangentCallbacks{
    tangentNumFaces, tangentCornerFloat3<&Mesh::positions>, tangentCornerFloat3<&Mesh::normals>, tangentTexCoord, tangentResult, nullptr};

} // namespace

// Gives 1 for 1.25 and -1 for -0.25, where the conversion truncates to 0 and one is subtracted. An
// exact -1.0 gives -2, so this is not the same as floor.
int32_t uvTileOf(float coordinate)
{
    // Coordinates from files can be anything: keep the conversion defined.
    if (std::isnan(coordinate))
        return 0;
    // 2147483520 is the largest float below 2^31. At the lower limit the subtraction below still
    // fits in an int32_t.
    coordinate = std::clamp(coordinate, -2147483520.f, 2147483520.f);
    const auto whole = static_cast<int32_t>(coordinate);
    return coordinate >= 0.f ? whole : whole - 1;
}

// The identity is random, so two meshes built separately differ even with equal geometry, while a
// copy compares equal to its source.
Mesh::Mesh() : m_identity(QUuid::createUuid().toByteArray()) {}

Float2Buffer::SPtr Mesh::uvSet(std::size_t index) const
{
    return index < m_uvSets.size() ? m_uvSets[index] : Float2Buffer::SPtr();
}

// The channel lists hold the same shared buffer as the main list, not a copy. A null or empty
// buffer is dropped and takes no index, so later sets move up.
void Mesh::addUVSet(const Float2Buffer::SPtr& uvs, const QList<int>& channels)
{
    if (!uvs || uvs->count() == 0)
        return;
    m_uvSets.push_back(uvs);
    for (int channel : channels)
        m_uvSetsByChannel[channel].push_back(uvs);
}

void Mesh::addSubmesh(const TriangleBuffer::SPtr& triangles)
{
    auto submesh = std::make_shared<Submesh>();
    // An empty list is stored as null, yet the sub-mesh is still added and takes up an index.
    submesh->triangles = nonEmpty(triangles);
    m_submeshes.push_back(std::move(submesh));
}

// The first match wins when several sub-meshes use one material; -1 means none, and the setters
// below ignore that index.
int Mesh::findSubmesh(const QString& materialId) const
{
    for (std::size_t i = 0; i < m_submeshes.size(); ++i) {
        if (m_submeshes[i]->materialId == materialId)
            return static_cast<int>(i);
    }
    return -1;
}

uint32_t Mesh::submeshRenderFlags(int index) const
{
    return validIndex(index) ? m_submeshes[static_cast<std::size_t>(index)]->renderFlags : 0u;
}

void Mesh::setSubmeshRenderFlags(uint32_t flags, int index)
{
    if (validIndex(index))
        m_submeshes[static_cast<std::size_t>(index)]->renderFlags = flags;
}

void Mesh::setAllSubmeshRenderFlags(uint32_t flags)
{
    for (auto& submesh : m_submeshes)
        submesh->renderFlags = flags;
}

void Mesh::setSubmeshColor(const QColor& color, int index)
{
    if (validIndex(index))
        m_submeshes[static_cast<std::size_t>(index)]->color = color;
}

void Mesh::setSubmeshMaterialId(const QString& materialId, int index)
{
    if (validIndex(index))
        m_submeshes[static_cast<std::size_t>(index)]->materialId = materialId;
}

void Mesh::setSubmeshMaterialLabel(const QString& label, int index)
{
    if (validIndex(index))
        m_submeshes[static_cast<std::size_t>(index)]->materialLabel = label;
}

// Maps every vertex instead of the corners of a stored box, so the result stays tight under
// rotation. Without positions the box is returned as constructed.
BoundingBox Mesh::computeBoundingBox(const Matrix4& matrix) const
{
    BoundingBox box;
    if (!m_positions)
        return box;
    const bool identity = matrix.isIdentity();
    for (uint64_t i = 0; i < m_positions->count(); ++i) {
        const Float3& p = (*m_positions)[i];
        box.extend(identity ? std::array<float, 3>{p.x, p.y, p.z} : matrix.mapPoint(p.x, p.y, p.z));
    }
    return box;
}

// Sums the unit normals of the triangles around each vertex, so a large triangle weighs no more
// than a small one. Faces with normals (0, 0, 1) and (1, 0, 0) sum to (1, 0, 1), which becomes
// about (0.71, 0, 0.71). Triangle indices must lie within the positions.
bool Mesh::computeNormals()
{
    const uint64_t count = vertexCount();
    auto normals = Float3Buffer::allocate(count);
    // The memory from allocate is uninitialised, and the sums below need to start at zero.
    std::fill_n(normals->data(), count, Float3{0.f, 0.f, 0.f});
    for (const auto& submesh : m_submeshes) {
        for (uint64_t t = 0; t < submesh->triangleCount(); ++t) {
            const Triangle& triangle = (*submesh->triangles)[t];
            const Float3& p0 = (*m_positions)[triangle.indices[0]];
            const Float3& p1 = (*m_positions)[triangle.indices[1]];
            const Float3& p2 = (*m_positions)[triangle.indices[2]];
            Float3 n = cross({p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z});
            normalizeIfLong(n);
            for (uint32_t index : triangle.indices) {
                Float3& sum = (*normals)[index];
                sum.x += n.x;
                sum.y += n.y;
                sum.z += n.z;
            }
        }
    }
    for (uint64_t i = 0; i < count; ++i)
        normalizeIfLong((*normals)[i]);
    setNormals(normals);
    return true;
}

// Without a provider, normals or a UV set, nothing happens and existing tangents stay. Otherwise
// the provider runs once per non-empty sub-mesh, writing into buffers that span the whole mesh,
// which are stored only at the end.
void Mesh::computeTangents(const QSharedPointer<Tev::SceneLoad::TangentSpaceProvider>& provider)
{
    if (!provider || !provider->entry || !m_normals || m_uvSets.empty())
        return;
    const uint64_t count = vertexCount();
    auto tangents = Float4Buffer::allocate(count);
    auto binormals = Float4Buffer::allocate(count);
    // Vertices no triangle references are never reported: leave them zero.
    std::fill_n(tangents->data(), count, Float4{0.f, 0.f, 0.f, 0.f});
    std::fill_n(binormals->data(), count, Float4{0.f, 0.f, 0.f, 0.f});
    for (const auto& submesh : m_submeshes) {
        if (submesh->triangleCount() == 0)
            continue;
        TangentUserData data{this, submesh.get(), tangents.get(), binormals.get()};
        Tev::SceneLoad::TangentSpaceContext context{&tangentCallbacks, &data};
        provider->entry(&context, provider->angularThreshold);
    }
    setTangents(tangents);
    setBinormals(binormals);
}

// Gives each triangle corner a vertex of its own. Triangles (0, 1, 2) and (2, 1, 3) make from = 0,
// 1, 2, 2, 1, 3 and are then renumbered (0, 1, 2) and (3, 4, 5). Vertices that no triangle uses
// disappear. The corner total must fit in 32 bits.
void Mesh::unweld()
{
    uint64_t corners = 0;
    for (const auto& submesh : m_submeshes)
        corners += 3 * submesh->triangleCount();
    if (corners == 0 || !m_positions)
        return;
    // Old vertex of each new corner, in sub-mesh and triangle order.
    std::vector<uint32_t> from;
    from.reserve(corners);
    forEachCornerIndex(m_submeshes, [&from](uint32_t& index) { from.push_back(index); });
    // Runs before the renumbering: if it throws, the triangles still match the old arrays.
    replaceVertices(from);
    uint32_t corner = 0;
    forEachCornerIndex(m_submeshes, [&corner](uint32_t& index) { index = corner++; });
}

// Merges vertices whose compared attributes are exactly equal, without a tolerance. Sorting puts
// equal vertices side by side, then each run shares one new index. For vertices A, B, A with A
// before B, the new indices are 0, 1, 0. New vertices come out in sorted order, and unreferenced
// ones are kept.
void Mesh::weld()
{
    if (!m_positions)
        return;
    const uint64_t count = m_positions->count();
    auto compare = [this](uint32_t a, uint32_t b) {
        if (int c = compareElements((*m_positions)[a], (*m_positions)[b], 3))
            return c;
        if (m_normals) {
            if (int c = compareElements((*m_normals)[a], (*m_normals)[b], 3))
                return c;
        }
        for (const auto& uvs : m_uvSets) {
            if (int c = compareElements((*uvs)[a], (*uvs)[b], 2))
                return c;
        }
        // Only x, y and z are compared here and for binormals and colours; the fourth component
        // comes from the vertex chosen to represent the run.
        if (m_tangents) {
            if (int c = compareElements((*m_tangents)[a], (*m_tangents)[b], 3))
                return c;
        }
        if (m_binormals) {
            if (int c = compareElements((*m_binormals)[a], (*m_binormals)[b], 3))
                return c;
        }
        if (m_colors) {
            if (int c = compareElements((*m_colors)[a], (*m_colors)[b], 3))
                return c;
        }
        return 0;
    };
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&compare](uint32_t a, uint32_t b) { return compare(a, b) < 0; });

    std::vector<uint32_t> newIndex(count);
    std::vector<uint32_t> representative;
    for (uint64_t i = 0; i < count; ++i) {
        // The first vertex always opens a run, so representative is never empty when its size is
        // reduced by one below.
        if (i == 0 || compare(order[i - 1], order[i]) < 0)
            representative.push_back(order[i]);
        newIndex[order[i]] = static_cast<uint32_t>(representative.size() - 1);
    }

    replaceVertices(representative);
    forEachCornerIndex(m_submeshes, [&newIndex](uint32_t& index) { index = newIndex[index]; });
}

void Mesh::replaceVertices(const std::vector<uint32_t>& from)
{
    // Build every buffer before replacing any, so a failed allocation leaves
    // the mesh as it was.
    auto positions = gather<Float3>(m_positions, from);
    auto normals = gather<Float3>(m_normals, from);
    auto tangents = gather<Float4>(m_tangents, from);
    auto binormals = gather<Float4>(m_binormals, from);
    auto colors = gather<Float4>(m_colors, from);
    std::vector<Float2Buffer::SPtr> uvSets;
    for (const auto& uvs : m_uvSets)
        uvSets.push_back(gather<Float2>(uvs, from));

    // These pointer assignments and the vector move cannot throw. Anyone still holding an old
    // buffer keeps its unchanged contents.
    m_positions = positions;
    m_normals = normals;
    m_tangents = tangents;
    m_binormals = binormals;
    m_colors = colors;
    m_uvSets = std::move(uvSets);
}

// Adds to tiles without clearing it, so calls can accumulate. With triangles only their corners
// count; without, every UV of the set does. A UV of (1.3, 0.2) adds tile (1, 0). False means the
// UV set does not exist.
bool Mesh::collectUvTiles(UvTileSet& tiles, std::size_t uvIndex, const TriangleBuffer::SPtr& triangles) const
{
    const Float2Buffer::SPtr uvs = uvSet(uvIndex);
    if (!uvs)
        return false;
    auto insert = [&tiles](const Float2& uv) { tiles.insert({uvTileOf(uv.u), uvTileOf(uv.v)}); };
    if (triangles) {
        for (uint64_t t = 0; t < triangles->count(); ++t) {
            for (uint32_t index : (*triangles)[t].indices)
                insert((*uvs)[index]);
        }
    } else {
        for (uint64_t i = 0; i < uvs->count(); ++i)
            insert((*uvs)[i]);
    }
    return true;
}

} // namespace Tev::SceneGraph
