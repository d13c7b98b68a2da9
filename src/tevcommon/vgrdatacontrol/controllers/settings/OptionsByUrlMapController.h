// The controller of an options-by-URL map: one options tree per package URL,
// added and removed as undoable steps, listed and handed out by URL. URLs
// match by their exact UTF-8 text; the first entry of a URL is the one every
// lookup returns. Main thread only.
#pragma once

#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/ResourceScene.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <QString>

#include <vector>

namespace Tev::VGRDataControl {

class OptionsByUrlMapController {
public:
    using MapBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::OptionsByUrlMap>;
    using TreeBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Tree>;

    explicit OptionsByUrlMapController(MapBox map);

    // Appends an entry ("Add options"), also for a URL that has one already;
    // the options tree of the URL's first entry, null when the map is not live.
    TreeBox addOptions(const PkgUrl& url);
    // "Remove options": takes the URL's first entry out; a URL without entry
    // still makes the (empty) step.
    void removeOptions(const PkgUrl& url);
    // The same removal as part of the caller's modification.
    void removeOptionsInContext(const PkgUrl& url, Tev::Data::ModificationContext& context);

    std::vector<QString> urls() const;
    TreeBox options(const PkgUrl& url) const;

    static Tev::VGRData::Content::OptionsByUrlMapEntry* findEntry(const Tev::VGRData::Content::OptionsByUrlMap& map,
                                                                  const PkgUrl& url);

private:
    bool isLive() const;

    MapBox m_map;
};

} // namespace Tev::VGRDataControl
