// The controller of one UV-set material map: re-announces every change of
// the map, lists the entries that name a graph, tells which scene material
// and UV set the map belongs to, assigns a graph to a UV tile as one undoable
// step, and holds the controller of the map's per-graph options. Main thread
// only.
#pragma once

#include "core/values/UVTile.h"
#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/ResourceScene.h"
#include "vgrdatacontrol/controllers/settings/OptionsByUrlMapController.h"

#include <QSet>
#include <QString>

#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <cstdint>
#include <vector>

namespace Tev::VGRDataControl {

// The package URL text of a content object.
QString pkgUrlText(Tev::Data::BaseObject* object);

class UVSetMaterialMapController : public boost::signals2::trackable {
public:
    using MapBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::UVSetMaterialMap>;
    using EntryBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::UVSetMaterialMapEntry>;

    explicit UVSetMaterialMapController(MapBox map);
    ~UVSetMaterialMapController();
    UVSetMaterialMapController(const UVSetMaterialMapController&) = delete;
    UVSetMaterialMapController& operator=(const UVSetMaterialMapController&) = delete;

    boost::signals2::signal<void(const Tev::Data::DataMessage&)> changedSignal;

    // Entries whose graph URL text is not empty, in list order.
    std::vector<EntryBox> entriesWithUrl() const;
    // The first entry of each distinct graph URL text.
    std::vector<EntryBox> entriesByDistinctUrl() const;
    // The trimmed graph URLs, blanks left out.
    QSet<QString> usedUrls() const;
    bool sceneMaterialName(QString& name) const;
    bool uvSetIndex(std::uint64_t& index) const;

    // Changes the entry that covers exactly that tile, else appends one for
    // it ("Set UV Tile Assignation"); the none tile is ignored.
    void setUvTileAssignation(const Tev::Core::UVTileCoordinate& tile, const QString& url);

private:
    bool isLive() const;

    MapBox m_map;
    Tev::Data::ListenerBridge<5, 155> m_bridge;

public:
    OptionsByUrlMapController options;
};

} // namespace Tev::VGRDataControl
