/*
 * Assigns material graphs to UV tiles of one UV set and answers which graph URLs, scene material
 * and set index belong to it. Queries walk the entries in list order, while the write goes through
 * assignCallback as a modification. A bridge listener attached to the map for the controller's
 * lifetime forwards the map's messages to changedSignal. The options member works on the same
 * map's optionsByGraph.
 */
#include "vgrdatacontrol/controllers/settings/UVSetMaterialMapController.h"

#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <QObject>

#include <algorithm>
#include <stdexcept>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

struct CreateUVTileAssignationData {
    Tev::Core::UVTileCoordinate tile;
    std::string url;
    // Position for a new entry; negative means at the end. It is not used when an existing entry
    // is updated.
    std::int32_t index = -1;
};

// Entries out of the package tree name no graph and cover no tile.
std::string graphUrlOf(const Content::UVSetMaterialMapEntry& entry)
{
    return entry.isAttachedToRoot() ? entry.material.vgrGraphUrl.value() : std::string();
}

std::vector<Tev::Core::UVTileCoordinate> tilesOf(const Content::UVSetMaterialMapEntry& entry)
{
    if (!entry.isAttachedToRoot())
        return {};
    // parseList may throw on a text it cannot read. Such an entry then covers no tile, so one bad
    // text does not break the search through the others.
    try {
        return Tev::Core::UVTile::parseList(entry.uvTiles.value());
    } catch (const std::exception&) {
        return {};
    }
}

// Reuses an entry only if it covers exactly this one tile. An entry for two tiles is left as it
// is, even when the wanted tile is one of them, because changing its URL would also change the
// other tile; a new entry is inserted instead.
bool assignCallback(Content::UVSetMaterialMap& map, Tev::Data::ModificationContext& context,
                    const CreateUVTileAssignationData& data)
{
    auto& entries = map.entries;
    for (std::size_t index = 0; index < entries.count(); ++index) {
        Content::UVSetMaterialMapEntry* entry = entries.elementAt(index);
        const std::vector<Tev::Core::UVTileCoordinate> tiles = tilesOf(*entry);
        if (tiles.size() == 1 && tiles.front() == data.tile) {
            entry->material.vgrGraphUrl.setValue(context, data.url);
            return true;
        }
    }
    auto entry = std::make_unique<Content::UVSetMaterialMapEntry>();
    Content::assignDetached<std::string>(entry->uvTiles, Tev::Core::UVTile::toString(data.tile));
    Content::assignDetached<std::string>(entry->material.vgrGraphUrl, data.url);
    const std::size_t count = entries.count();
    // With 3 entries, index 1 inserts at 1, while -1 and 5 both give 3, the end. The sign is
    // tested first, since a negative index cast to size_t would become huge.
    const std::size_t position = data.index < 0 || std::size_t(data.index) > count ? count : std::size_t(data.index);
    std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
    objects.push_back(std::move(entry));
    entries.insert(context, position, objects);
    return true;
}

} // namespace

QString pkgUrlText(Tev::Data::BaseObject* object)
{
    return PkgUrl::fromObject(object);
}

// The options initializer reads m_map, because the map parameter has been moved from by then. This
// needs m_map to be declared before options in the class.
UVSetMaterialMapController::UVSetMaterialMapController(MapBox map)
    : m_map(std::move(map)),
      options(OptionsByUrlMapController::MapBox(m_map.get() ? &m_map.get()->optionsByGraph : nullptr))
{
    // The slot captures this and the map is given the address of a member, so the destructor has
    // to undo both.
    m_bridge.signal.connect([this](const Tev::Data::DataMessage& message) { changedSignal(message); });
    if (Content::UVSetMaterialMap* target = m_map.get())
        target->addListener(&m_bridge);
}

UVSetMaterialMapController::~UVSetMaterialMapController()
{
    // Slots go first, so that no message can reach changedSignal while the listener is being taken
    // off.
    m_bridge.signal.disconnect_all_slots();
    if (Content::UVSetMaterialMap* target = m_map.get())
        target->removeListener(&m_bridge);
}

bool UVSetMaterialMapController::isLive() const
{
    const Content::UVSetMaterialMap* map = m_map.get();
    return map && map->isAttachedToRoot();
}

std::vector<UVSetMaterialMapController::EntryBox> UVSetMaterialMapController::entriesWithUrl() const
{
    std::vector<EntryBox> result;
    const Content::UVSetMaterialMap* map = m_map.get();
    if (!map)
        return result;
    result.reserve(map->entries.count());
    for (std::size_t index = 0; index < map->entries.count(); ++index) {
        Content::UVSetMaterialMapEntry* entry = map->entries.elementAt(index);
        // graphUrlOf gives an empty text for an entry that is not attached to the root, so
        // detached entries drop out here too.
        if (!graphUrlOf(*entry).empty())
            result.emplace_back(entry);
    }
    return result;
}

std::vector<UVSetMaterialMapController::EntryBox> UVSetMaterialMapController::entriesByDistinctUrl() const
{
    std::vector<EntryBox> result;
    if (!isLive())
        return result;
    std::vector<std::string> seen;
    const Content::UVSetMaterialMap* map = m_map.get();
    for (std::size_t index = 0; index < map->entries.count(); ++index) {
        Content::UVSetMaterialMapEntry* entry = map->entries.elementAt(index);
        const std::string url = graphUrlOf(*entry);
        // For URLs a, empty, b, a the result holds the first and third entries: the earliest entry
        // stands for its URL and list order is kept.
        if (url.empty() || std::find(seen.begin(), seen.end(), url) != seen.end())
            continue;
        seen.push_back(url);
        result.emplace_back(entry);
    }
    return result;
}

QSet<QString> UVSetMaterialMapController::usedUrls() const
{
    QSet<QString> result;
    const Content::UVSetMaterialMap* map = m_map.get();
    if (!map)
        return result;
    for (std::size_t index = 0; index < map->entries.count(); ++index) {
        // Reads the URL straight from the entry, so detached entries count here as well. Trimming
        // makes " x " and "x" one URL, whereas entriesByDistinctUrl compares the untrimmed texts.
        const QString url =
            QString::fromStdString(map->entries.elementAt(index)->material.vgrGraphUrl.value()).trimmed();
        if (!url.isEmpty())
            result.insert(url);
    }
    return result;
}

bool UVSetMaterialMapController::sceneMaterialName(QString& name) const
{
    if (!isLive())
        return false;
    // The map sits in a list that in turn belongs to the scene material's entry, hence two steps
    // up. On false the name is left untouched.
    Tev::Data::BaseObject* list = m_map.get()->parent();
    auto* entry = dynamic_cast<Content::SceneMaterialMapEntry*>(list ? list->parent() : nullptr);
    if (!entry)
        return false;
    name = QString::fromStdString(entry->sceneMaterialName.value());
    return true;
}

bool UVSetMaterialMapController::uvSetIndex(std::uint64_t& index) const
{
    if (!isLive())
        return false;
    const Content::UVSetMaterialMap* map = m_map.get();
    auto* list = dynamic_cast<const Content::UVSetMaterialMapList*>(map->parent());
    if (!list)
        return false;
    for (std::size_t position = 0; position < list->count(); ++position) {
        // Compared by address, since the position of this very map is wanted and not that of an
        // equal one.
        if (list->elementAt(position) == map) {
            index = position;
            return true;
        }
    }
    return false;
}

void UVSetMaterialMapController::setUvTileAssignation(const Tev::Core::UVTileCoordinate& tile, const QString& url)
{
    if (tile == Tev::Core::UVTile::noTile)
        return;
    // The index -1 puts a new entry at the end. An empty URL is written like any other, and its
    // entry is then passed over by entriesWithUrl.
    executeControllerModification<Content::UVSetMaterialMap>(
        &assignCallback, m_map, CreateUVTileAssignationData{tile, url.toStdString(), -1},
        QObject::tr("Set UV Tile Assignation"), QString());
}

} // namespace Tev::VGRDataControl
