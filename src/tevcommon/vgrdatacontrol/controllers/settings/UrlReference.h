// A short-lived view of one entry of a UV-set material map: the graph URL
// and the UV tiles of the entry, the graph the URL names, the help shown for
// the entry, change signals for both fields and their undoable setters. It
// reads everything from the entry at each call and may outlive it: a gone
// or detached entry answers empty. Built on the stack by its callers; main
// thread only.
#pragma once

#include "core/values/UVTile.h"
#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/ResourceScene.h"
#include "vgrdatacontrol/catalogue/DataObjectHelp.h"

#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <string>
#include <vector>

namespace Tev::VGRDataControl {

class UrlReference : public boost::signals2::trackable {
public:
    explicit UrlReference(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& entry);
    ~UrlReference();
    UrlReference(const UrlReference&) = delete;
    UrlReference& operator=(const UrlReference&) = delete;

    std::string url() const;
    // A tile list that does not parse reads as empty.
    std::vector<Tev::Core::UVTileCoordinate> uvTiles() const;
    bool containsUvTile(const Tev::Core::UVTileCoordinate& tile) const;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Graph> graph() const;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::UVSetMaterialMap> materialMap() const;
    ObjectHelp help() const;

    // False for a gone or detached entry; an unchanged value runs no step.
    bool setUrl(const std::string& url);
    bool setUvTiles(const std::vector<Tev::Core::UVTileCoordinate>& tiles);

    boost::signals2::signal<void()> uvTilesChanged;
    boost::signals2::signal<void()> urlChanged;

private:
    Tev::VGRData::Content::UVSetMaterialMapEntry* liveEntry() const;

    Tev::Data::SecuredPtr<Tev::Data::BaseObject> m_entry;
    Tev::Data::ListenerBridge<5, 2> m_uvTilesBridge;
    Tev::Data::ListenerBridge<5, 2> m_urlBridge;
};

// The help of the graph a URL names, its summary giving the package and the
// folder of the graph.
ObjectHelp graphUrlHelp(const std::string& url);
Tev::Data::SecuredPtr<Tev::VGRData::Content::UVSetMaterialMap>
materialMapOf(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object);
// The URL names at least one object, and only graphs.
bool isGraphUrl(const std::string& url);

} // namespace Tev::VGRDataControl
