// Placement in the editor of a compositing node, GUI object, function-graph
// node or FX-map node; a layout at all zero is not written.
#pragma once

#include "vgrdata/content/ContentSupport.h"

namespace Tev::VGRData::Content {

class GUILayout : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("GUILayout", true)
    TEV_CONTENT_META(gposMeta_, "gpos", true);
    TEV_CONTENT_META(dockedMeta_, "docked", true);
    TEV_CONTENT_META(dockDistanceMeta_, "dockDistance", true);
    TEV_CONTENT_META(sizeMeta_, "size", true);

    GUILayout() { bindMembers({&gpos, &docked, &dockDistance, &size}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<Tev::Data::Vec<float, 3>>, gposMeta_> gpos;
    Tev::Data::MetaBinder<Tev::Data::Attribute<bool>, dockedMeta_> docked;
    Tev::Data::MetaBinder<Tev::Data::Attribute<Tev::Data::Vec<float, 2>>, dockDistanceMeta_> dockDistance;
    Tev::Data::MetaBinder<Tev::Data::Attribute<Tev::Data::Vec<float, 2>>, sizeMeta_> size;
};

} // namespace Tev::VGRData::Content
