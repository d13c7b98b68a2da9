// The "Data" module Logger of the graph content model.
#pragma once

#include "core/Logger.h"

namespace Tev::VGRData::Content {

Tev::Logger& contentLogger();

} // namespace Tev::VGRData::Content
