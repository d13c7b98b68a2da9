/*
 * Answers what an editor is showing and which UV tiles it covers, reading nothing but the record's
 * own boxes. The shown object is resolved first and the graph lookup climbs from it through the
 * parents, so both follow a change of the boxes at once.
 */
#include "vgrdatacontrol/utilities/DataContext.h"

#include "vgrdata/content/Graph.h"

#include <algorithm>
#include <exception>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

Tev::Data::BaseObject* DataContext::target() const
{
    // The loop returns on its first pass: a non-empty list wins even when its first box is empty,
    // and the single object is then not consulted.
    for (const ObjectBox& box : objects)
        return box.get();
    return object.get();
}

Content::Graph* DataContext::graph() const
{
    for (Tev::Data::BaseObject* level = target(); level; level = level->parent()) {
        if (auto* graph = dynamic_cast<Content::Graph*>(level))
            return graph;
    }
    return nullptr;
}

std::vector<Tev::Core::UVTileCoordinate> DataContext::assignedTiles() const
{
    std::vector<Tev::Core::UVTileCoordinate> tiles;
    const Content::UVSetMaterialMap* map = materialMap.get();
    if (!map)
        return tiles;
    for (std::size_t index = 0; index < map->entries.count(); ++index) {
        std::vector<Tev::Core::UVTileCoordinate> entryTiles;
        try {
            entryTiles = Tev::Core::UVTile::parseList(map->entries.elementAt(index)->uvTiles.value());
        } catch (const std::exception&) {
            continue; // a damaged list assigns nothing
        }
        // Tiles A, B in one entry and B, C in the next give A, B, C.
        for (const Tev::Core::UVTileCoordinate& tile : entryTiles) {
            if (std::find(tiles.begin(), tiles.end(), tile) == tiles.end())
                tiles.push_back(tile);
        }
    }
    return tiles;
}

} // namespace Tev::VGRDataControl
