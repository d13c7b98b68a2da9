// After the parse: index validation, smooth normals, and re-indexing of the
// per-corner OBJ indices into one index per vertex, split into meshes and
// sub-meshes. Runs on the loader thread alone.
#include "sceneload/obj/OBJReader.h"

#include <cmath>
#include <unordered_map>

namespace Tev::SceneLoad {

namespace {

// The vertices made so far, found through their position: corners that
// share a position are looked up along one short chain, and the chain heads
// are read in about file order, which keeps a pass over millions of corners
// in cache.
class VertexMap {
public:
    // One chain head per position, -1 while it has no vertex. Room is reserved for one vertex per
    // position; corners that differ in texture coordinate, normal, smoothing or mesh need more and
    // let the node list grow.
    explicit VertexMap(std::size_t positions) : m_heads(positions, -1) { m_nodes.reserve(positions); }

    // The vertex of the key in the mesh, or candidate after recording it
    // there; second tells whether it was new.
    std::pair<int32_t, bool> insert(std::size_t mesh, const OBJCorner& corner, int32_t smoothing, int32_t candidate)
    {
        // Indexed without a bounds check, so validate must have passed before.
        int32_t& head = m_heads[static_cast<std::size_t>(corner.position)];
        for (int32_t n = head; n >= 0; n = m_nodes[static_cast<std::size_t>(n)].next) {
            const Node& node = m_nodes[static_cast<std::size_t>(n)];
            // The smoothing value is part of the key, so a position on the border between two
            // smoothing groups gets a vertex for each.
            if (node.mesh == mesh && node.texCoord == corner.texCoord && node.normal == corner.normal &&
                node.smoothing == smoothing)
                return {node.vertex, false};
        }
        // The new node points to the former head and then becomes the head, so the latest vertex
        // of a position is tried first.
        m_nodes.push_back(Node{mesh, corner.texCoord, corner.normal, smoothing, candidate, head});
        head = static_cast<int32_t>(m_nodes.size() - 1);
        return {candidate, true};
    }

private:
    struct Node {
        std::size_t mesh;
        int32_t texCoord;
        int32_t normal;
        int32_t smoothing;
        // Number of the vertex within its mesh, not across meshes.
        int32_t vertex;
        // Index of the next node for the same position, or -1 at the end of the chain.
        int32_t next;
    };
    std::vector<int32_t> m_heads;
    std::vector<Node> m_nodes;
};

// Indices into the name lists of OBJParseData, with -1 for a name not set so far. Triangles with
// equal keys go into one submesh.
struct SubmeshKey {
    int32_t material;
    int32_t group;
    int32_t object;
    bool operator==(const SubmeshKey& other) const
    {
        return material == other.material && group == other.group && object == other.object;
    }
};

struct SubmeshKeyHash {
    std::size_t operator()(const SubmeshKey& key) const
    {
        // Different multipliers keep swapped values apart, such as material 1 with group 2 and
        // material 2 with group 1; the final shift mixes high bits into the low ones.
        uint64_t h = static_cast<uint32_t>(key.material) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint32_t>(key.group) * 0xC2B2AE3D27D4EB4Full;
        h ^= static_cast<uint32_t>(key.object) * 0x165667B19E3779F9ull;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

// Indices rather than pointers, since the submesh lists grow while places are remembered. The mesh
// index counts from the first mesh of this build.
struct SubmeshPlace {
    std::size_t mesh;
    std::size_t submesh;
};

Float3 subtract(const Float3& a, const Float3& b)
{
    return Float3{a.x - b.x, a.y - b.y, a.z - b.z};
}

} // namespace

// The gate before computeNormals and buildMeshes, which use the indices without checks of their
// own. Stops at the first bad corner after reporting it.
bool OBJReader::validate(const OBJParseData& data)
{
    const std::size_t positions = data.positions.size();
    const std::size_t normals = data.normals.size();
    const std::size_t texCoords = data.texCoords.size();
    const std::size_t colours = data.colours.size();
    // Both arrays hold a placeholder in slot 0, so a size of 1 means no colours at all, and 8
    // vertices need 8 colours: 9 equals 9.
    if (colours > 1 && colours != positions) {
        addError(OBJError::InvalidData, QStringLiteral("number of colors and vertices do not match.\n"));
        return false;
    }
    for (const auto& job : m_jobs) {
        for (const OBJTriangle& triangle : job->triangles) {
            for (const OBJCorner& corner : triangle.corners) {
                // As unsigned, a negative index becomes very large, -1 becoming 4294967295, so one
                // comparison covers both ends of the range.
                const auto position = static_cast<uint32_t>(corner.position);
                const auto normal = static_cast<uint32_t>(corner.normal);
                const auto texCoord = static_cast<uint32_t>(corner.texCoord);
                if (position < positions && normal < normals && texCoord < texCoords)
                    continue;
                addError(OBJError::InvalidData,
                         QStringLiteral("invalid indices (index / first_invalid_index)\n"
                                        "  position: %1 / %2\n"
                                        "  normal: %3 / %4\n"
                                        "  tex coord: %5 / %6")
                             .arg(position)
                             .arg(positions)
                             .arg(normal)
                             .arg(normals)
                             .arg(texCoord)
                             .arg(texCoords));
                return false;
            }
        }
    }
    return true;
}

// Gives a position the average direction of the triangles around it; smoothing values play no
// part. If at least one valid face named a normal, the file's own normals stay and nothing is
// computed.
void OBJReader::computeNormals(OBJParseData& data)
{
    if (data.hasNormals)
        return;
    // The array is replaced by one with a slot per position, so that a position index serves as
    // the normal index too.
    data.normals.assign(data.positions.size(), Float3{0.f, 0.f, 0.f});
    for (const auto& job : m_jobs) {
        for (OBJTriangle& triangle : job->triangles) {
            const Float3& p0 = data.positions[static_cast<std::size_t>(triangle.corners[0].position)];
            const Float3& p1 = data.positions[static_cast<std::size_t>(triangle.corners[1].position)];
            const Float3& p2 = data.positions[static_cast<std::size_t>(triangle.corners[2].position)];
            const Float3 a = subtract(p1, p0);
            const Float3 b = subtract(p2, p0);
            // Cross product of two edges: the corners (0,0,0), (1,0,0), (0,1,0) give the edges
            // (1,0,0) and (0,1,0) and the normal (0,0,1).
            Float3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // Scaled to length 1 before it is added, so a large triangle counts no more than a
            // small one. A triangle with almost no area is left unscaled, which avoids dividing by
            // nearly zero.
            if (length > 1e-7f)
                n = Float3{n.x / length, n.y / length, n.z / length};
            for (OBJCorner& corner : triangle.corners) {
                Float3& sum = data.normals[static_cast<std::size_t>(corner.position)];
                sum = Float3{sum.x + n.x, sum.y + n.y, sum.z + n.z};
                corner.normal = corner.position;
            }
        }
    }
    for (Float3& n : data.normals) {
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A sum near zero, as for a position that no triangle uses, stays as it is.
        if (length > 1e-7f)
            n = Float3{n.x / length, n.y / length, n.z / length};
    }
    // Makes buildMeshes copy the computed normals into the meshes.
    data.hasNormals = true;
}

// Walks the triangles in file order, keeps track of the names and smoothing in force, and finds or
// makes a vertex in the current mesh for each corner. Two triangles that share an edge with equal
// indices and smoothing end as 4 vertices and 6 indices.
void OBJReader::buildMeshes(const OBJParseData& data)
{
    enum class Partition { Objects, Groups, Single };
    // Objects decide the meshes if the file names one; otherwise groups do, and without either
    // there is a single unnamed mesh. Names are distinct in their list, so a name's index is also
    // its mesh's number.
    const Partition partition = !data.objects.empty() ? Partition::Objects
                                : !data.groups.empty() ? Partition::Groups
                                                       : Partition::Single;
    const std::vector<QString>* names = partition == Partition::Objects  ? &data.objects
                                        : partition == Partition::Groups ? &data.groups
                                                                         : nullptr;
    const std::size_t meshCount = names ? names->size() : 1;
    const std::size_t firstMesh = m_meshes.size();
    VertexMap vertexMap(data.positions.size());
    for (std::size_t i = 0; i < meshCount; ++i) {
        m_meshes.emplace_back();
        if (names)
            m_meshes.back().name = (*names)[i];
    }
    // Remembers where a key's submesh is, so that materials A, B, A in one mesh give two
    // submeshes, not three.
    std::unordered_map<SubmeshKey, SubmeshPlace, SubmeshKeyHash> submeshMap;

    const bool colours = data.colours.size() > 1;
    std::size_t mesh = 0;
    bool haveSubmesh = false;
    SubmeshPlace current{0, 0};
    SubmeshKey state{-1, -1, -1};
    int32_t smoothing = 0;
    // Name records seen since the last triangle, folded into one change.
    bool namesPending = false;
    SubmeshKey pending{-1, -1, -1};

    // Turns the folded names into the current submesh. A pending -1, which a statement with an
    // empty name also leaves, keeps the earlier value.
    auto applyNames = [&] {
        if (partition == Partition::Objects) {
            if (pending.object >= 0) {
                state.object = pending.object;
                mesh = static_cast<std::size_t>(pending.object);
            }
            if (pending.group >= 0)
                state.group = pending.group;
        } else {
            if (pending.group >= 0) {
                state.group = pending.group;
                if (partition == Partition::Groups)
                    mesh = static_cast<std::size_t>(pending.group);
            }
        }
        if (pending.material >= 0)
            state.material = pending.material;
        const auto found = submeshMap.find(state);
        if (found != submeshMap.end()) {
            current = found->second;
            mesh = current.mesh;
        } else {
            // Reached when a triangle needs the submesh, so names with no faces after them leave
            // no empty submesh behind.
            OBJMeshRecord& record = m_meshes[firstMesh + mesh];
            record.submeshes.emplace_back();
            if (state.material >= 0)
                record.submeshes.back().material = data.materials[static_cast<std::size_t>(state.material)];
            current = SubmeshPlace{mesh, record.submeshes.size() - 1};
            submeshMap.emplace(state, current);
        }
        haveSubmesh = true;
        namesPending = false;
        pending = SubmeshKey{-1, -1, -1};
    };

    // The state above lives outside this loop because a chunk may end between a statement and its
    // faces: a material set in one chunk holds in the next until replaced.
    for (const auto& job : m_jobs) {
        std::size_t nameCursor = 0;
        std::size_t smoothingCursor = 0;
        const auto triangleCount = static_cast<int64_t>(job->triangles.size());
        for (int64_t t = 0; t <= triangleCount; ++t) {
            // Statements written before triangle t of this chunk; at t equal
            // to the count, those after its last face, carried to the next.
            while (nameCursor < job->names.size() && job->names[nameCursor].faceIndex >= 0 &&
                   job->names[nameCursor].faceIndex <= t) {
                const OBJNameRecord& record = job->names[nameCursor++];
                if (record.materialIndex >= 0)
                    pending.material = record.materialIndex;
                if (record.groupIndex >= 0)
                    pending.group = record.groupIndex;
                if (record.objectIndex >= 0)
                    pending.object = record.objectIndex;
                namesPending = true;
            }
            while (smoothingCursor < job->smoothing.size() && job->smoothing[smoothingCursor].faceIndex >= 0 &&
                   job->smoothing[smoothingCursor].faceIndex <= t)
                smoothing = job->smoothing[smoothingCursor++].value;
            if (t == triangleCount)
                break;

            if (namesPending)
                applyNames();
            // The first triangle comes before any name. It goes into mesh 0, which exists in all
            // three partitions, under a key of three times -1.
            if (!haveSubmesh) {
                mesh = 0;
                applyNames();
            }
            // Looked up after applyNames, which can add a submesh and so move the elements of the
            // list.
            OBJMeshRecord& record = m_meshes[firstMesh + current.mesh];
            OBJSubmeshRecord& submesh = record.submeshes[current.submesh];
            for (const OBJCorner& corner : job->triangles[static_cast<std::size_t>(t)].corners) {
                // The candidate is the number the vertex gets if it is appended now. When insert
                // reports it as new, the arrays in use below grow by one element together, which
                // keeps them parallel. Submeshes of one mesh share vertices.
                const auto inserted = vertexMap.insert(current.mesh, corner, smoothing,
                                                       static_cast<int32_t>(record.positions.size()));
                if (inserted.second) {
                    const auto position = static_cast<std::size_t>(corner.position);
                    record.positions.push_back(data.positions[position]);
                    if (colours)
                        record.colours.push_back(data.colours[position]);
                    if (data.hasNormals)
                        record.normals.push_back(data.normals[static_cast<std::size_t>(corner.normal)]);
                    if (data.hasTexCoords)
                        record.texCoords.push_back(data.texCoords[static_cast<std::size_t>(corner.texCoord)]);
                }
                submesh.indices.push_back(inserted.first);
            }
        }
    }
}

} // namespace Tev::SceneLoad
