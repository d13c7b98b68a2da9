/*
 * Gathers, saves and restores facts about a scene by walking it with visitors. A filtering base
 * turns the raw walk into hooks carrying the position of each entity and sub-mesh, and saved state
 * uses those positions as its keys. Scene information instead merges sub-meshes by material id and
 * can be written to settings and read back. A visitor collects its results during accept, so they
 * are read after the walk.
 */
#include "scenegraph/SceneVisitors.h"

#include "scenegraph/EntityComponent.h"
#include "scenegraph/Scene.h"

#include "core/settings/ISettings.h"
#include "core/values/UVTile.h"

#include <QDataStream>
#include <QIODevice>
#include <QVariantMap>
#include <QtDebug>

#include <algorithm>

namespace Tev::SceneGraph {

// --- filtering base --------------------------------------------------------

void AbstractFilteredSceneVisitor::beginScene(Scene* scene)
{
    enterScene(scene);
}

void AbstractFilteredSceneVisitor::endScene(Scene* scene)
{
    leaveScene(scene);
}

void AbstractFilteredSceneVisitor::beginEntity(Entity* entity)
{
    enterEntity(entity, m_entityIndex);
}

// The index advances only after leaveEntity, so both hooks see the same number. Entities without a
// mesh count too, which keeps positions stable between saving and restoring. Nothing here resets
// the index, so each walk takes a new visitor.
void AbstractFilteredSceneVisitor::endEntity(Entity* entity)
{
    leaveEntity(entity, m_entityIndex);
    ++m_entityIndex;
}

void AbstractFilteredSceneVisitor::visit(MeshDisplayComponent* display)
{
    const Mesh::SPtr& mesh = display->mesh();
    if (!mesh)
        return;
    // A mask of -1 turns filtering off; otherwise one shared bit is enough. The display is tested
    // first and can exclude its whole mesh, then each sub-mesh is tested by its own flags.
    if (m_renderFlagsMask != -1 && (display->renderFlags() & static_cast<uint32_t>(m_renderFlagsMask)) == 0)
        return;
    // Index 0 needs at least one UV set, index 1 at least two. The comparison is signed, so a
    // negative index also admits a mesh with none.
    if (static_cast<int64_t>(mesh->uvSets().size()) <= m_uvSetIndex)
        return;
    enterMeshDisplay(display, m_uvSetIndex);
    int index = 0;
    for (const Submesh::SPtr& submesh : mesh->submeshes()) {
        if (m_renderFlagsMask == -1 || (submesh->renderFlags & static_cast<uint32_t>(m_renderFlagsMask)) != 0)
            visitSubmesh(submesh.get(), index);
        // Counts skipped sub-meshes as well: the index is the position in the mesh, not among
        // those visited.
        ++index;
    }
    leaveMeshDisplay(display, m_uvSetIndex);
}

// --- UDIM ------------------------------------------------------------------

void SceneIsUdimVisitor::visit(MeshDisplayComponent* display)
{
    // The result is only ever raised, so one flagged mesh is enough whatever follows it.
    if (display->mesh() && display->mesh()->isUdim())
        result = true;
}

// The flag belongs to the mesh, so other displays that share the mesh see it too.
void MarkAsUdimVisitor::visit(MeshDisplayComponent* display)
{
    if (display->mesh())
        display->mesh()->setUdim(m_udim);
}

bool isUdim(const Scene* scene)
{
    if (!scene)
        return false;
    SceneIsUdimVisitor visitor;
    // Visiting does not change the scene; accept is not const only because
    // visitors in general may change what they visit.
    const_cast<Scene*>(scene)->accept(visitor);
    return visitor.result;
}

// --- scene information -----------------------------------------------------

bool SceneInfo::uvTiles(const std::string& materialName, uint64_t uvSetIndex, UvTileSet& tiles) const
{
    return uvTiles(QString::fromStdString(materialName), uvSetIndex, tiles);
}

// Adds to tiles without clearing it. The first material with the id decides; if it is unknown or
// has no such UV set, the result is false and tiles is unchanged.
bool SceneInfo::uvTiles(const QString& materialName, uint64_t uvSetIndex, UvTileSet& tiles) const
{
    for (const auto& material : materials) {
        if (material->materialId != materialName)
            continue;
        if (uvSetIndex >= material->uvTiles.size())
            return false;
        const UvTileSet& set = material->uvTiles[uvSetIndex];
        tiles.insert(set.begin(), set.end());
        return true;
    }
    return false;
}

// Lists the indices up to the largest number of sets in any material: materials with one and three
// sets give 0, 1, 2. A given material may therefore lack some of them.
std::vector<uint64_t> SceneInfo::uvSetIndices() const
{
    std::size_t largest = 0;
    for (const auto& material : materials)
        largest = std::max(largest, material->uvTiles.size());
    std::vector<uint64_t> indices(largest);
    for (std::size_t i = 0; i < largest; ++i)
        indices[i] = i;
    return indices;
}

// Vertices and faces are counted per display, so a mesh shown twice counts twice. Sub-meshes with
// the same material id share one entry, even across meshes, and their tiles are united.
void SceneInfoVisitor::visit(MeshDisplayComponent* display)
{
    const Mesh::SPtr& mesh = display->mesh();
    if (!mesh)
        return;
    m_info.vertexCount += mesh->vertexCount();
    const std::size_t uvSetCount = mesh->uvSets().size();
    for (const Submesh::SPtr& submesh : mesh->submeshes()) {
        m_info.faceCount += submesh->triangleCount();
        QSharedPointer<SceneInfo::MaterialInfo> entry;
        // A linear search over a list keeps the materials in order of first appearance.
        for (const auto& material : m_info.materials) {
            if (material->materialId == submesh->materialId) {
                entry = material;
                break;
            }
        }
        if (!entry) {
            entry = QSharedPointer<SceneInfo::MaterialInfo>::create();
            entry->materialId = submesh->materialId;
            // Colour and label come from the first sub-mesh met with this material; later ones do
            // not change them.
            entry->color = submesh->color;
            entry->materialLabel = submesh->materialLabel;
            m_info.materials.append(entry);
        }
        // Only grows: a material used with one UV set and then with three ends with three. This
        // also makes every index k below valid.
        if (entry->uvTiles.size() < uvSetCount)
            entry->uvTiles.resize(uvSetCount);
        if (!submesh->triangles)
            continue;
        for (std::size_t k = 0; k < uvSetCount; ++k)
            mesh->collectUvTiles(entry->uvTiles[k], k, submesh->triangles);
    }
}

SceneInfo SceneInfo::fromScene(Scene* scene)
{
    if (!scene)
        return {};
    SceneInfoVisitor visitor;
    scene->accept(visitor);
    return visitor.info();
}

namespace {

// Tokens are separated by spaces and one token may yield several tiles; the set drops duplicates.
UvTileSet parseTiles(const QString& text)
{
    UvTileSet tiles;
    for (const std::string& token : Tev::Core::UVTile::split(text.toStdString(), ' ', true)) {
        // Inside the loop, so a bad token costs only itself and the tokens after it are still
        // read.
        try {
            for (const Tev::Core::UVTileCoordinate& tile : Tev::Core::UVTile::parseList(token))
                tiles.insert(UvTile{tile.u, tile.v});
        } catch (const std::exception&) {
            // A number out of range: the token is skipped like any other bad one.
        }
    }
    return tiles;
}

// Tiles are passed on in the order of the set, by tv and then tu: (1, 0) comes before (0, 1).
QString tilesText(const UvTileSet& tiles)
{
    std::vector<Tev::Core::UVTileCoordinate> list;
    list.reserve(tiles.size());
    for (const UvTile& tile : tiles)
        list.push_back({tile.tu, tile.tv});
    return QString::fromStdString(Tev::Core::UVTile::listToString(list));
}

// Accepts a stored QColor as well as its text form. Empty text gives an invalid colour, the same
// as a missing value.
QColor colorValue(const QVariant& value)
{
    if (value.userType() == QMetaType::QColor)
        return value.value<QColor>();
    const QString text = value.toString();
    return text.isEmpty() ? QColor() : QColor(text);
}

} // namespace

// Replaces the current contents. Keys and array nesting must match writeSettings, and each array
// that is begun must be ended, the inner before the outer, even when it has no elements.
void SceneInfo::readSettings(Tev::Core::ISettings& settings)
{
    vertexCount = settings.value(QStringLiteral("vertexCount"), 0).toUInt();
    faceCount = settings.value(QStringLiteral("faceCount"), 0).toUInt();
    materials.clear();
    const int materialCount = settings.beginReadArray(QStringLiteral("materials"));
    // The count is an int and may not be negative when passed to reserve.
    materials.reserve(std::max(materialCount, 0));
    for (int i = 0; i < materialCount; ++i) {
        settings.setArrayIndex(i);
        auto material = QSharedPointer<MaterialInfo>::create();
        material->materialId = settings.value(QStringLiteral("materialId")).toString();
        material->color = colorValue(settings.value(QStringLiteral("materialColor")));
        material->materialLabel = settings.value(QStringLiteral("materialLabel")).toString();
        const int setCount = settings.beginReadArray(QStringLiteral("uvTileSets"));
        for (int k = 0; k < setCount; ++k) {
            settings.setArrayIndex(k);
            material->uvTiles.push_back(parseTiles(settings.value(QStringLiteral("uvTiles")).toString()));
        }
        settings.endArray();
        materials.append(material);
    }
    settings.endArray();
}

void SceneInfo::writeSettings(Tev::Core::ISettings& settings) const
{
    // Both counts are stored as 32-bit numbers, which is what readSettings takes back with toUInt.
    settings.setValue(QStringLiteral("vertexCount"), static_cast<uint32_t>(vertexCount));
    settings.setValue(QStringLiteral("faceCount"), static_cast<uint32_t>(faceCount));
    settings.beginWriteArray(QStringLiteral("materials"));
    for (int i = 0; i < materials.size(); ++i) {
        settings.setArrayIndex(i);
        const QSharedPointer<MaterialInfo>& material = materials.at(i);
        // A null entry writes nothing, but its array index is used up, so the others keep their
        // positions.
        if (!material)
            continue;
        settings.setValue(QStringLiteral("materialId"), material->materialId);
        settings.setValue(QStringLiteral("materialColor"), material->color);
        settings.setValue(QStringLiteral("materialLabel"), material->materialLabel);
        settings.beginWriteArray(QStringLiteral("uvTileSets"));
        for (std::size_t k = 0; k < material->uvTiles.size(); ++k) {
            settings.setArrayIndex(static_cast<int>(k));
            settings.setValue(QStringLiteral("uvTiles"), tilesText(material->uvTiles[k]));
        }
        settings.endArray();
    }
    settings.endArray();
}

// --- saved state -----------------------------------------------------------

namespace {

// These keys and the version are the stored format: renaming a key makes its values in existing
// states unreachable.
const QString versionKey = QStringLiteral("version");
const QString entitiesKey = QStringLiteral("entities");
const QString colorKey = QStringLiteral("color");
const QString renderFlagsKey = QStringLiteral("renderFlags");
constexpr int stateVersion = 1;

// Builds nested maps: entity index, then sub-mesh index, then colour and render flags. If entity 0
// has no mesh and entity 1 has two sub-meshes, the result has only the key 1, holding the keys 0
// and 1. The bytes are written in leaveScene, so output is empty before that.
class SaveStatevisitor : public AbstractFilteredSceneVisitor {
public:
    void enterScene(Scene*) override { m_output.clear(); }

    void visitSubmesh(Submesh* submesh, int index) override
    {
        QVariantMap values;
        values.insert(colorKey, submesh->color);
        values.insert(renderFlagsKey, static_cast<uint>(submesh->renderFlags));
        m_currentEntity.insert(QString::number(index), values);
    }

    void leaveEntity(Entity*, int index) override
    {
        if (m_currentEntity.isEmpty())
            return;
        m_entities.insert(QString::number(index), m_currentEntity);
        // Emptied so that the next entity does not inherit these sub-meshes.
        m_currentEntity.clear();
    }

    void leaveScene(Scene*) override
    {
        QVariantMap state;
        if (!m_entities.isEmpty()) {
            state.insert(entitiesKey, m_entities);
            state.insert(versionKey, stateVersion);
            m_entities.clear();
        }
        QDataStream stream(&m_output, QIODevice::WriteOnly);
        stream << state;
    }

    const QByteArray& output() const { return m_output; }

private:
    QVariantMap m_entities;
    QVariantMap m_currentEntity;
    QByteArray m_output;
};

// Looks up each sub-mesh by the same two positions that were used for saving. The bytes are
// decoded in the constructor, before the walk starts. A missing version counts as -1; a mismatch
// is logged and the values found are still applied.
class RestoreStatevisitor : public AbstractFilteredSceneVisitor {
public:
    explicit RestoreStatevisitor(const QByteArray& bytes)
    {
        QDataStream stream(bytes);
        stream >> m_state;
        // A damaged stream leaves a partial map; keep what was read.
        const int version = m_state.contains(versionKey) ? m_state.value(versionKey).toInt() : -1;
        if (version != stateVersion)
            qWarning() << "WARNING: Scene::restoreState wrong state version (got" << version << "expected"
                       << stateVersion << ")";
    }

    void enterScene(Scene*) override { m_entities = m_state.value(entitiesKey).toMap(); }

    // Replaced for every entity: one without a saved entry gets an empty map, which leaves its
    // sub-meshes as they are.
    void enterEntity(Entity*, int index) override { m_currentEntity = m_entities.value(QString::number(index)).toMap(); }

    void visitSubmesh(Submesh* submesh, int index) override
    {
        const QVariantMap values = m_currentEntity.value(QString::number(index)).toMap();
        // Each key is tested on its own, since a missing one would otherwise read as an invalid
        // colour or as flags of 0.
        if (values.contains(colorKey))
            submesh->color = values.value(colorKey).value<QColor>();
        if (values.contains(renderFlagsKey))
            submesh->renderFlags = values.value(renderFlagsKey).toUInt();
    }

private:
    QVariantMap m_state;
    QVariantMap m_entities;
    QVariantMap m_currentEntity;
};

} // namespace

QByteArray Scene::saveState()
{
    SaveStatevisitor visitor;
    accept(visitor);
    return visitor.output();
}

// Writes straight into the sub-meshes: no signal is emitted and the revision stays the same, so a
// caller has to refresh what depends on the colours or flags.
void Scene::restoreState(const QByteArray& state)
{
    RestoreStatevisitor visitor(state);
    accept(visitor);
}

} // namespace Tev::SceneGraph
