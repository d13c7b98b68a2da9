// The UV tiles on which one graph is applied through one UV-set material map
// of a mesh resource, recomputed and announced when the map, the scene's
// UDIM flag or the scene's information change. Main thread only.
#pragma once

#include "vgrdatacontrol/utilities/DragData.h"
#include "vgrdatacontrol/utilities/EditionContext.h"

#include "core/values/UVTile.h"
#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/ResourceScene.h"

#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Tev::VGRDataControl {

class UVTileProvider : public boost::signals2::trackable {
public:
    using Tiles = std::vector<Tev::Core::UVTileCoordinate>;
    using MapBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::UVSetMaterialMap>;

    UVTileProvider(const MapBox& materialMap, std::string graphUrl);
    ~UVTileProvider();
    UVTileProvider(const UVTileProvider&) = delete;
    UVTileProvider& operator=(const UVTileProvider&) = delete;

    // Null unless the drag was made in the context of a UV-set material map.
    static std::unique_ptr<UVTileProvider> create(const DragData& drag);
    static Tiles tilesFor(const DragData& drag);
    // The package URL of the graph a drag is about; empty without one.
    static std::string graphUrlOf(const DragData& drag);
    // The tiles of the graph URL on the map (empty URL: the geometry's tiles).
    static Tiles computeTiles(const MapBox& materialMap, const std::string& graphUrl);

    // Computed on first use, then cached.
    const Tiles& tiles();
    Tiles computeTiles() const { return computeTiles(m_materialMap, m_graphUrl); }
    // Signals when the list differs from the cached one.
    void updateTiles();

    boost::signals2::signal<void()> tilesChanged;

private:
    MapBox m_materialMap;
    std::string m_graphUrl;
    std::unique_ptr<Tev::Data::ListenerBridge<5, 155>> m_mapBridge;
    std::unique_ptr<Tiles> m_cache;
    Tev::Data::ListenerBridge<5, 2> m_udimBridge;
};

} // namespace Tev::VGRDataControl
