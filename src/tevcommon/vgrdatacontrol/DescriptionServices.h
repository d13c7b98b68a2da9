// The small content services that reading an assembly description needs:
// filing graphs and groups into a package and finding their folder.
#pragma once

#include "vgrdata/content/ContentObjectBase.h"
#include "vgrdata/content/Package.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tev::VGRDataControl {

// Files `object` (a graph or group) into a package or group: fresh uid,
// identifier made unique among the container's direct content by the
// numbered-variant rule, appended without history. Returns the object now
// owned there.
Tev::VGRData::Content::ContentObjectBase* addToContainer(Tev::Data::BaseObject& container,
                                                         std::unique_ptr<Tev::VGRData::Content::ContentObjectBase> object);

// The container for the object named by the last segment: walks the folder
// segments, reusing the one group of that name or creating it.
Tev::Data::BaseObject& findContainerForPath(Tev::Data::BaseObject& start, const QStringList& segments);

} // namespace Tev::VGRDataControl
