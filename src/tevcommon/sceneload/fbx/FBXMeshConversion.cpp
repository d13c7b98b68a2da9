/*
 * Turns one triangulated kit mesh into a scene-graph mesh, giving each polygon corner its own
 * vertex and sorting the triangles into one submesh per material in use. Attributes are looked up
 * through the kit's mapping and reference modes, and material names come from a table shared
 * between meshes, so equal names on different materials stay apart. Buffers are filled on the
 * calling thread; tangent computation and welding are then queued as a background task. A returned
 * mesh may therefore still be changing until the task set it was read with has finished.
 */
#include "sceneload/fbx/FBXMeshConversion.h"

#include "core/progress/ProgressManager.h"
#include "image/core/DebugListener.h"
#include "scenegraph/TangentSpaceLibrary.h"

#include <QColor>
#include <QCoreApplication>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <map>

namespace Tev::SceneLoad {

using namespace Tev::SceneGraph;

namespace {

// The value of an attribute element at one corner: k is the corner's position
// in the polygon-vertex array, cp its control point. Modes the kit may write
// but this reader does not follow, and indices outside the arrays, give zero.
template <typename Value>
Value elementValue(const Kit::LayerElement<Value>& element, int k, int cp)
{
    // Stays -1 for mappings such as by polygon or all-same, which then yield zero instead of a
    // wrong element.
    int lookup = -1;
    if (element.mapping == Kit::MappingMode::ByControlPoint)
        lookup = cp;
    else if (element.mapping == Kit::MappingMode::ByPolygonVertex)
        lookup = k;
    if (lookup < 0)
        return Value{};
    // With IndexToDirect the first lookup only finds a second one: mapped by polygon vertex,
    // corner k = 4 with index[4] = 2 reads direct[2]. Both steps are range-checked, as either
    // array may be shorter than the mesh needs.
    if (element.reference == Kit::ReferenceMode::IndexToDirect) {
        if (static_cast<std::size_t>(lookup) >= element.index.size())
            return Value{};
        lookup = element.index[static_cast<std::size_t>(lookup)];
        if (lookup < 0)
            return Value{};
    } else if (element.reference != Kit::ReferenceMode::Direct) {
        return Value{};
    }
    if (static_cast<std::size_t>(lookup) >= element.direct.size())
        return Value{};
    return element.direct[static_cast<std::size_t>(lookup)];
}

Float3 toFloat3(const Kit::Vector4& v)
{
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

Float4 toFloat4(const Kit::Vector4& v)
{
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3])};
}

// Ties one source UV element to its output buffer and the channel codes it serves. The element is
// identified by its address and not owned, so the source mesh must outlive the record.
struct UvSetRecord {
    const Kit::UvElement* element;
    Float2Buffer::SPtr uvs;
    std::set<int> codes;
};

// Called layer by layer, this keeps the first element that exists. Each attribute is settled
// separately, so normals may come from layer 0 and colours from layer 2.
template <typename Element>
void keepFirst(std::shared_ptr<Element>& kept, const std::shared_ptr<Element>& candidate)
{
    if (!kept && candidate)
        kept = candidate;
}

} // namespace

// Materials are told apart by unique id, so one used by several meshes keeps the name pair from
// its first registration. The unique name is worked out before the insertion, otherwise the entry
// would clash with itself.
const MaterialNames& MaterialTable::registerMaterial(const Kit::Material& material)
{
    auto found = m_entries.find(material.uniqueId);
    if (found == m_entries.end())
        found = m_entries.insert(material.uniqueId,
                                 MaterialNames{uniqueMaterialName(material), QString::fromLatin1(material.name)});
    return found.value();
}

const MaterialNames* MaterialTable::find(uint64_t uniqueId) const
{
    const auto found = m_entries.constFind(uniqueId);
    return found == m_entries.constEnd() ? nullptr : &found.value();
}

// Tries the plain name first, then appends the counter until no entry has the result. If "Wood" is
// taken and the counter is at 3, the next candidate is "Wood3". The counter is shared by all names
// and not reset, so suffixes need not be consecutive for one name.
QString MaterialTable::uniqueMaterialName(const Kit::Material& material)
{
    const QString name = QString::fromLatin1(material.name);
    QString candidate = name;
    const auto taken = [this](const QString& text) {
        return std::any_of(m_entries.cbegin(), m_entries.cend(),
                           [&text](const MaterialNames& entry) { return entry.uniqueName == text; });
    };
    while (taken(candidate))
        candidate = QStringLiteral("%1%2").arg(name).arg(m_nameCounter++);
    return candidate;
}

MeshTaskSet::MeshTaskSet()
{
    // Waiting must let queued tasks run to their end; a cancelled one could leave its mesh without
    // tangents or unwelded.
    m_tasks.setCancelOnWait(false);
}

// Blocks the destroying thread until the tasks are done, so none of them is still changing a mesh
// afterwards.
MeshTaskSet::~MeshTaskSet()
{
    m_tasks.waitForFinished();
}

// Codes count from the first texture type: 14 gives 0, 23 gives 9. Types outside the range, and
// TextureLast itself, share the final code 16.
int textureChannelCode(int textureType)
{
    if (textureType >= Kit::TextureFirst && textureType < Kit::TextureLast)
        return textureType - Kit::TextureFirst;
    return Kit::TextureLast - Kit::TextureFirst;
}

// Returns null for a mesh without corners, and queues no task then. Otherwise the caller should
// leave the mesh alone until the tasks have finished, because the queued one still modifies it.
Mesh::SPtr readMesh(const Kit::Mesh& source, MaterialTable& materials, const LoadOptions& options,
                    Tev::Core::AbstractProgressManager* progress, MeshTaskSet& tasks)
{
    const int pv = source.polygonVertexCount();
    if (pv <= 0)
        return nullptr;
    const Kit::Node* node = source.node;
    Tev::Core::ScopedProgress scope(QString(), progress);

    const uint64_t vertexCount = static_cast<uint64_t>(pv);
    const int triangleCount = pv / 3;
    auto positions = Float3Buffer::allocate(vertexCount);
    // These buffers follow the load options, before it is known whether the source has the
    // attribute. Later steps therefore test the element as well as the buffer.
    Float3Buffer::SPtr normals;
    Float4Buffer::SPtr tangents, binormals, colors;
    if (options.testFlag(LoadOptions::Normals))
        normals = Float3Buffer::allocate(vertexCount);
    if (options.testFlag(LoadOptions::Tangents)) {
        tangents = Float4Buffer::allocate(vertexCount);
        binormals = Float4Buffer::allocate(vertexCount);
    }
    if (options.testFlag(LoadOptions::Colors))
        colors = Float4Buffer::allocate(vertexCount);
    scope.beginStep(0.01f, QString());

    const std::size_t materialCount = node ? node->materials.size() : 0;
    // At least one slot exists even without a node or materials, so that material 0 is always a
    // valid place for a triangle.
    std::vector<int> counts(std::max<std::size_t>(materialCount, 1), 0);

    std::shared_ptr<Kit::MaterialElement> materialElement;
    std::shared_ptr<Kit::VectorElement> normalElement, tangentElement, binormalElement, colorElement;
    for (const Kit::Layer& layer : source.layers) {
        keepFirst(materialElement, layer.materials);
        if (options.testFlag(LoadOptions::Normals))
            keepFirst(normalElement, layer.normals);
        if (options.testFlag(LoadOptions::Tangents)) {
            keepFirst(tangentElement, layer.tangents);
            keepFirst(binormalElement, layer.binormals);
        }
        if (options.testFlag(LoadOptions::Colors))
            keepFirst(colorElement, layer.colors);
    }
    const bool byPolygon = materialElement && materialElement->mapping == Kit::MappingMode::ByPolygon;
    // A missing, negative or out-of-range material index counts for material 0,
    // and triangles are counted where they are placed, so the two never differ.
    const auto materialOf = [&](int polygon) -> std::size_t {
        if (!byPolygon || static_cast<std::size_t>(polygon) >= materialElement->index.size())
            return 0;
        const int index = materialElement->index[static_cast<std::size_t>(polygon)];
        return index < 0 || static_cast<std::size_t>(index) >= counts.size() ? 0 : static_cast<std::size_t>(index);
    };
    // Keeps 3 * p + c inside the vertex buffers. With 7 corners there is room for two triangles,
    // whose highest vertex is 5, however many polygons are listed.
    const int polygonCount = std::min(source.polygonCount(), triangleCount);
    for (int p = 0; p < polygonCount; ++p)
        ++counts[materialOf(p)];

    // Points into the material table and is read again after later registrations, so the table's
    // entries must not move in between.
    std::vector<const MaterialNames*> names(counts.size(), nullptr);
    std::vector<QColor> colours(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // Materials without triangles here are not registered. A slot with no material keeps a
        // null name and a default, invalid colour.
        if (counts[i] == 0 || i >= materialCount || !node->materials[i])
            continue;
        const Kit::Material& material = *node->materials[i];
        names[i] = &materials.registerMaterial(material);
        if (material.lambertOrPhong)
            colours[i] = QColor::fromRgbF(material.diffuse[0], material.diffuse[1], material.diffuse[2], 1.0);
    }

    std::vector<TriangleBuffer::SPtr> triangles(counts.size());
    // The next free place in each material's buffer. Polygons with materials 0, 1, 0 give counts 2
    // and 1, and polygon 2 lands in triangles[0][1] with vertices 6, 7, 8.
    std::vector<uint64_t> nextTriangle(counts.size(), 0);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > 0)
            triangles[i] = TriangleBuffer::allocate(static_cast<uint64_t>(counts[i]));
    }
    scope.beginStep(0.06f, QString());

    std::vector<UvSetRecord> uvSets;
    if (options.testFlag(LoadOptions::UVs)) {
        for (int type = Kit::TextureFirst; type <= Kit::TextureLast; ++type) {
            for (const Kit::Layer& layer : source.layers) {
                if (!layer.uvTextureTypes.count(type))
                    continue;
                for (const auto& element : layer.uvSets) {
                    // An element serving several texture types is stored once and collects their
                    // codes: types 14 and 23 give one UV set with codes 0 and 9.
                    auto record = std::find_if(uvSets.begin(), uvSets.end(), [&element](const UvSetRecord& r) {
                        return r.element == element.get();
                    });
                    if (record == uvSets.end())
                        uvSets.push_back({element.get(), Float2Buffer::allocate(vertexCount), {textureChannelCode(type)}});
                    else
                        record->codes.insert(textureChannelCode(type));
                }
            }
        }
    }
    scope.beginStep(0.5f, QString());

    const auto controlPointCount = static_cast<int>(source.controlPoints.size());
    for (int p = 0; p < polygonCount; ++p) {
        const std::size_t material = materialOf(p);
        // The slot is taken before the corners are checked, so a bad polygon still fills its place
        // and the buffer ends up exactly as long as the count.
        Triangle& triangle = (*triangles[material])[nextTriangle[material]++];
        const int start = source.polygonStarts[static_cast<std::size_t>(p)];
        bool valid = true;
        int controlPoints[3] = {-1, -1, -1};
        for (int c = 0; c < 3; ++c) {
            triangle.indices[c] = static_cast<uint32_t>(3 * p + c);
            const int k = start + c;
            controlPoints[c] = k >= 0 && k < pv ? source.polygonVertices[static_cast<std::size_t>(k)] : -1;
            if (controlPoints[c] < 0 || controlPoints[c] >= controlPointCount)
                valid = false;
        }
        // An invalid triangle collapses to a point at the origin with zero attributes. Dropping it
        // would shift the 3 * p numbering and leave a gap in the submesh.
        if (!valid) {
            Tev::debugWarning("Invalid Vertex Index\n", __FILE__, __LINE__);
            for (int c = 0; c < 3; ++c) {
                const auto v = static_cast<uint64_t>(3 * p + c);
                (*positions)[v] = Float3{0.f, 0.f, 0.f};
                if (normals && normalElement)
                    (*normals)[v] = Float3{0.f, 0.f, 0.f};
                if (tangents && tangentElement)
                    (*tangents)[v] = Float4{0.f, 0.f, 0.f, 0.f};
                if (binormals && binormalElement)
                    (*binormals)[v] = Float4{0.f, 0.f, 0.f, 0.f};
                if (colors && colorElement)
                    (*colors)[v] = Float4{0.f, 0.f, 0.f, 0.f};
                for (UvSetRecord& record : uvSets)
                    (*record.uvs)[v] = Float2{0.f, 0.f};
            }
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const auto v = static_cast<uint64_t>(3 * p + c);
            // The source corner k and the output vertex v are separate, since polygonStarts need
            // not be 3 * p.
            const int k = start + c;
            const int cp = controlPoints[c];
            (*positions)[v] = toFloat3(source.controlPoints[static_cast<std::size_t>(cp)]);
            if (normals && normalElement)
                (*normals)[v] = toFloat3(elementValue(*normalElement, k, cp));
            if (tangents && tangentElement)
                (*tangents)[v] = toFloat4(elementValue(*tangentElement, k, cp));
            if (binormals && binormalElement)
                (*binormals)[v] = toFloat4(elementValue(*binormalElement, k, cp));
            if (colors && colorElement)
                (*colors)[v] = toFloat4(elementValue(*colorElement, k, cp));
            for (UvSetRecord& record : uvSets) {
                const Kit::Vector2 uv = elementValue(*record.element, k, cp);
                (*record.uvs)[v] = Float2{static_cast<float>(uv[0]), static_cast<float>(uv[1])};
            }
        }
    }
    scope.beginStep(0.58f, QString());

    BoundingBox box;
    // Taken from the control points, so points used by no triangle count, while the origin of
    // collapsed triangles does not.
    const auto [bboxMin, bboxMax] = source.computeBBox();
    box.extend({static_cast<float>(bboxMin[0]), static_cast<float>(bboxMin[1]), static_cast<float>(bboxMin[2])});
    box.extend({static_cast<float>(bboxMax[0]), static_cast<float>(bboxMax[1]), static_cast<float>(bboxMax[2])});

    auto mesh = std::make_shared<Mesh>();
    if (node)
        mesh->setName(QString::fromUtf8(node->name));
    mesh->setPositions(positions);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0)
            continue;
        mesh->addSubmesh(triangles[i]);
        // Submesh numbers skip unused materials: counts 2, 0, 5 make submeshes 0 and 1, the second
        // from material 2.
        const int index = static_cast<int>(mesh->submeshes().size()) - 1;
        mesh->setSubmeshColor(colours[i], index);
        if (names[i]) {
            mesh->setSubmeshMaterialId(names[i]->uniqueName, index);
            mesh->setSubmeshMaterialLabel(names[i]->sourceName, index);
        }
    }
    for (const UvSetRecord& record : uvSets)
        mesh->addUVSet(record.uvs, QList<int>(record.codes.begin(), record.codes.end()));
    scope.beginStep(0.63f, QString());

    // Normals from the file win over computed ones. This has to be settled before the tangent
    // decision below, which asks the mesh for its normals.
    if (normals && normalElement) {
        mesh->setNormals(normals);
    } else if (options.testFlag(LoadOptions::ComputeNormals)) {
        Tev::Core::ScopedProgress computing(QObject::tr("Computing Normals..."), progress);
        mesh->computeNormals();
    }
    normals.reset();
    scope.beginStep(0.7f, QString());

    bool computeTangents = false;
    if (tangents && tangentElement) {
        mesh->setTangents(tangents);
        if (binormalElement)
            mesh->setBinormals(binormals);
    } else {
        // Tangents are computed only when the file gave none that were read, and they need both
        // normals and a UV set on the mesh.
        computeTangents = options.testFlag(LoadOptions::ComputeTangents) && mesh->normals() && !mesh->uvSets().empty();
    }
    if (colors && colorElement)
        mesh->setColors(colors);
    colors.reset();
    scope.beginStep(1.0f, QString());

    mesh->setBoundingBox(box);
    const QSharedPointer<TangentSpaceProvider> provider =
        computeTangents ? options.tangentSpaceProvider() : QSharedPointer<TangentSpaceProvider>();
    // The task holds the only other reference to the arrays the mesh did not
    // take, and drops them when it ends.
    tasks.add(QtConcurrent::run([mesh, provider, computeTangents, tangents, binormals]() mutable {
        if (computeTangents)
            mesh->computeTangents(provider);
        tangents.reset();
        binormals.reset();
        // Comes last so that welding sees the computed tangents too.
        mesh->weld();
    }));
    return mesh;
}

} // namespace Tev::SceneLoad
