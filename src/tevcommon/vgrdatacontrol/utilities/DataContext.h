// What an editor shows an object in: the object itself, or an ordered list
// of objects whose first one stands for it, and the UV-set material map it
// is seen through. Used by the operations that start from what the user
// looks at rather than from a controller. Main thread only.
#pragma once

#include "core/values/UVTile.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/ResourceScene.h"

#include <vector>

namespace Tev::VGRData::Content {
class Graph;
} // namespace Tev::VGRData::Content

namespace Tev::VGRDataControl {

class DataContext {
public:
    using ObjectBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;

    ObjectBox object;
    std::vector<ObjectBox> objects;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::UVSetMaterialMap> materialMap;

    // The first object of the list, else the single object.
    Tev::Data::BaseObject* target() const;
    // The target when it is a graph, else its nearest graph ancestor.
    Tev::VGRData::Content::Graph* graph() const;
    // The tiles the map's entries are assigned to, in entry order, each once;
    // empty without a map.
    std::vector<Tev::Core::UVTileCoordinate> assignedTiles() const;
};

} // namespace Tev::VGRDataControl
