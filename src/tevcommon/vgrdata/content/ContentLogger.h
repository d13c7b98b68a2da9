// The "Data" module Logger of the graph content model.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::VGRData::Content {

Tev::Logger& contentLogger();

} // namespace Tev::VGRData::Content
