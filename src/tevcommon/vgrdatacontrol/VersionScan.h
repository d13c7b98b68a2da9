// Finds a version attribute near the start of a project file without reading
// the whole file.
#pragma once

#include "vgrdatacontrol/Extensions.h"

namespace Tev::VGRDataControl {

// Reads on from the current position in 150-byte chunks, looking for `tag`
// and the quoted value after it; answers the parse of the first value found,
// false when the device ends first. Never moves the device back.
bool scanVersionAttribute(QIODevice* device, const QString& tag, Version& version);

} // namespace Tev::VGRDataControl
