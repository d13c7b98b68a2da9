/*
 * Works out which UV tiles one graph covers in one UV set of a scene's material map, and keeps the
 * list current. The static computation starts from the tiles of the geometry or from those
 * assigned to the graph, then takes away what other graphs hold. Each provider listens to the map,
 * to the scene's UDIM flag and to invalidated scene information; all three lead to updateTiles,
 * which announces a change only when the list really differs.
 */
#include "vgrdatacontrol/resources/UVTileProvider.h"

#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/resources/ResourceSceneListener.h"
#include "vgrdatacontrol/resources/UVTileUsageRecorder.h"

#include "vgrdata/content/Graph.h"

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Tev::Core::UVTileCoordinate;

namespace {

struct TileLess {
    bool operator()(const UVTileCoordinate& a, const UVTileCoordinate& b) const { return tileOrderLess(a, b); }
};
using TileSet = std::set<UVTileCoordinate, TileLess>;

// Damaged tile text in a package names no tile.
std::vector<UVTileCoordinate> parsedTiles(const std::string& text)
{
    try {
        return Tev::Core::UVTile::parseList(text);
    } catch (const std::exception&) {
        return {};
    }
}

// A detached entry gives an empty address, which computeTiles never matches with a graph and skips
// among the others.
std::string entryGraphUrl(const Content::UVSetMaterialMapEntry& entry)
{
    return entry.isAttachedToRoot() ? entry.material.vgrGraphUrl.value() : std::string();
}

std::vector<UVTileCoordinate> entryTiles(const Content::UVSetMaterialMapEntry& entry)
{
    return entry.isAttachedToRoot() ? parsedTiles(entry.uvTiles.value()) : std::vector<UVTileCoordinate>();
}

Content::ResourceScene* sceneOf(Tev::Data::BaseObject* object)
{
    return Tev::Data::findAncestor<Content::ResourceScene>(object);
}

// The tiles the scene's geometry covers for the map's material and UV set
// (the map's place in its list), as the scene's listener knows them; none
// while nobody made that listener.
TileSet geometryTiles(const Content::UVSetMaterialMap& map)
{
    const auto* maps = dynamic_cast<const Tev::Data::ContainerListBase*>(map.parent());
    if (!maps)
        return {};
    // The position in the list is the UV set number: the third map stands for set 2. If the map is
    // not found, the index ends at count() and no tiles are returned.
    std::size_t uvSet = 0;
    while (uvSet < maps->count() && maps->at(uvSet) != &map)
        ++uvSet;
    auto* entry = Tev::Data::findAncestor<Content::SceneMaterialMapEntry>(map.parent());
    Content::ResourceScene* scene = entry ? sceneOf(entry) : nullptr;
    ResourceSceneListener* listener = scene ? ResourceSceneListener::find(scene) : nullptr;
    if (!listener || uvSet == maps->count())
        return {};
    Tev::SceneGraph::UvTileSet covered;
    // sceneInfo() may load the mesh when neither memory nor record has the information, so this
    // call can be slow.
    if (!listener->sceneInfo().uvTiles(QString::fromStdString(entry->sceneMaterialName.value()), uvSet, covered))
        return {};
    TileSet tiles;
    for (const Tev::SceneGraph::UvTile& tile : covered)
        tiles.insert(UVTileCoordinate{tile.tu, tile.tv});
    return tiles;
}

} // namespace

UVTileProvider::UVTileProvider(const MapBox& materialMap, std::string graphUrl)
    : m_materialMap(materialMap), m_graphUrl(std::move(graphUrl))
{
    m_mapBridge = std::make_unique<Tev::Data::ListenerBridge<5, 155>>();
    m_mapBridge->signal.connect([this](const Tev::Data::DataMessage&) { updateTiles(); });
    if (Content::UVSetMaterialMap* map = m_materialMap.get()) {
        map->addListener(m_mapBridge.get());
        // Making the scene's listener here also lets geometryTiles find it later, as that function
        // only looks for an existing one.
        if (Content::ResourceScene* scene = sceneOf(map)) {
            m_udimBridge.signal.connect([this](const Tev::Data::DataMessage&) { updateTiles(); });
            scene->isUdim.addListener(&m_udimBridge);
            // Bound through boost::bind so that the connection ends with this provider.
            ResourceSceneListener::getOrCreate(*scene)->sceneInfoInvalidated.connect(
                boost::bind(&UVTileProvider::updateTiles, this));
        }
    }
}

UVTileProvider::~UVTileProvider()
{
    // These slots are lambdas with a bare this, which signals2 does not track, so they are cut by
    // hand before the members go away.
    m_mapBridge->signal.disconnect_all_slots();
    m_udimBridge.signal.disconnect_all_slots();
}

std::unique_ptr<UVTileProvider> UVTileProvider::create(const DragData& drag)
{
    auto* map = dynamic_cast<Content::UVSetMaterialMap*>(drag.editionContext.get());
    if (!map)
        return nullptr;
    return std::make_unique<UVTileProvider>(MapBox(map), graphUrlOf(drag));
}

// A drag without a material map as its context passes a null map on, and computeTiles answers that
// with an empty list.
UVTileProvider::Tiles UVTileProvider::tilesFor(const DragData& drag)
{
    auto* map = dynamic_cast<Content::UVSetMaterialMap*>(drag.editionContext.get());
    return computeTiles(MapBox(map), graphUrlOf(drag));
}

std::string UVTileProvider::graphUrlOf(const DragData& drag)
{
    // The first object of the data context wins over the dragged object. If neither leads up to a
    // graph, the empty address makes computeTiles return the tiles of the geometry.
    Tev::Data::BaseObject* object = !drag.dataContext.empty() ? drag.dataContext.front().get() : drag.object.get();
    Content::Graph* graph = Tev::Data::findAncestor<Content::Graph>(object);
    return graph ? PkgUrl::fromObject(graph).toStdString() : std::string();
}

// Example: the geometry covers (0,0), (1,0) and (2,0), the graph is assigned to all tiles and
// another graph holds (1,0). The assignment is widened to the three tiles, then (1,0) is removed,
// leaving (0,0) and (2,0). A scene that is not UDIM has no tiles at all.
UVTileProvider::Tiles UVTileProvider::computeTiles(const MapBox& materialMap, const std::string& graphUrl)
{
    const Content::UVSetMaterialMap* map = materialMap.get();
    if (!map || !map->isAttachedToRoot())
        return {};
    if (const Content::ResourceScene* scene = sceneOf(materialMap.get())) {
        if (!scene->isUdim.value())
            return {};
    }
    const TileSet geometry = geometryTiles(*map);
    if (graphUrl.empty())
        return Tiles(geometry.begin(), geometry.end());
    TileSet assigned;
    for (std::size_t index = 0; index < map->entries.count(); ++index) {
        const Content::UVSetMaterialMapEntry* entry = map->entries.elementAt(index);
        if (entry && entryGraphUrl(*entry) == graphUrl) {
            for (const UVTileCoordinate& tile : entryTiles(*entry))
                assigned.insert(tile);
        }
    }
    // The marker for all tiles is replaced by real coordinates before the subtraction below, as
    // single tiles could not be erased from the marker.
    if (assigned.count(Tev::Core::UVTile::allTiles))
        assigned = geometry;
    for (std::size_t index = 0; index < map->entries.count(); ++index) {
        const Content::UVSetMaterialMapEntry* entry = map->entries.elementAt(index);
        if (!entry)
            continue;
        const std::string url = entryGraphUrl(*entry);
        if (url.empty() || url == graphUrl)
            continue;
        for (const UVTileCoordinate& tile : parsedTiles(entry->uvTiles.value()))
            assigned.erase(tile);
    }
    // Coming from an ordered set, the list has no duplicates and a fixed order, so updateTiles can
    // compare two lists directly.
    return Tiles(assigned.begin(), assigned.end());
}

const UVTileProvider::Tiles& UVTileProvider::tiles()
{
    if (!m_cache)
        m_cache = std::make_unique<Tiles>(computeTiles());
    return *m_cache;
}

void UVTileProvider::updateTiles()
{
    Tiles fresh = computeTiles();
    // Without a cached list there is nothing to compare with, so the first update is announced
    // even if the result is empty.
    if (m_cache && *m_cache == fresh)
        return;
    // Stored before the signal, so that a slot calling tiles() already sees the new list.
    m_cache = std::make_unique<Tiles>(std::move(fresh));
    tilesChanged();
}

} // namespace Tev::VGRDataControl
