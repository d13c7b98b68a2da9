// Drops the per-graph options of a UV-set material map once no entry of the
// map names that graph any more, inside the modification that left the graph
// unused, so that undo brings both back together. One behaviour per map,
// living while the map is in the document tree. Main thread only.
#pragma once

#include "data/listeners/DataMessage.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdatacontrol/controllers/settings/UVSetMaterialMapController.h"

#include <memory>

namespace Tev::VGRDataControl::Behavior {

class BehaviorCleanupExportOptions {
public:
    static bool accepts(const Tev::Data::BaseObject* object);

    // Replaces any controller built before; an object that is not a map
    // leaves the behaviour without one.
    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
    void onMapChanged(const Tev::Data::DataMessage& message);
    void cleanup(Tev::Data::ModificationContext& context);

private:
    std::unique_ptr<UVSetMaterialMapController> m_optionsController;
};

} // namespace Tev::VGRDataControl::Behavior
